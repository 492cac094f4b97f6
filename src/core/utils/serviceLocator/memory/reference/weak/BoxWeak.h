#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kestrune {

// What the Share scope keeps for a name: a weak reference to the instance.
class BoxWeak {
 public:
  explicit BoxWeak(const std::shared_ptr<void>& instance);

  std::shared_ptr<void> get() const { return value_.lock(); }
  std::int32_t hashCode() const noexcept;
  std::string toString() const;
  // Two boxes are equal when they watch the same instance.
  friend bool operator==(const BoxWeak& a, const BoxWeak& b) noexcept;

 private:
  std::weak_ptr<void> value_;
  const void* address_;  // identity of the watched instance, kept for hashing after it is gone
};

}  // namespace kestrune
