/*
 * Declares the user model: a pair of type and id strings fixed at construction and compared member
 * by member.
 */
#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

class KRUserSerializer;

// One identified user.
class KRUser {
 public:
  KRUser(std::string userIdType, std::string userId)
      : userIdType_(std::move(userIdType)), userId_(std::move(userId)) {}

  const std::string& userIdType() const noexcept { return userIdType_; }
  const std::string& userId() const noexcept { return userId_; }
  // Builds a new user from both arguments; neither member of this one carries over.
  KRUser copy(std::string userIdType, std::string userId) const {
    return KRUser(std::move(userIdType), std::move(userId));
  }

  bool operator==(const KRUser&) const = default;
  int32_t hashCode() const;
  std::string toString() const;

  static const KRUserSerializer& serializer();

 private:
  std::string userIdType_;
  std::string userId_;
};

}  // namespace kestrune
