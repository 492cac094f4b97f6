/*
 * Declares one notification entry of the info update body: a name, a version and a list of
 * permission names, all fixed at construction and compared member by member.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

class NotificationSerializer;

// One notification entry of the info update body.
class Notification {
 public:
  Notification(std::string name, int32_t version, std::vector<std::string> permissions)
      : name_(std::move(name)), version_(version), permissions_(std::move(permissions)) {}

  const std::string& name() const noexcept { return name_; }
  int32_t version() const noexcept { return version_; }
  const std::vector<std::string>& permissions() const noexcept { return permissions_; }

  bool operator==(const Notification&) const = default;
  int32_t hashCode() const;
  std::string toString() const;

  static const NotificationSerializer& serializer();

 private:
  std::string name_;
  int32_t version_;
  // Holds permission names only, without their granted flags.
  std::vector<std::string> permissions_;
};

}  // namespace kestrune
