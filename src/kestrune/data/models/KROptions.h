/*
 * Declares the host's options value: one logging flag fixed at construction, with defaulted
 * equality.
 */
#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// The host's initialisation options.
class KROptions {
 public:
  explicit KROptions(bool enableLogging) : enableLogging_(enableLogging) {}

  bool enableLogging() const noexcept { return enableLogging_; }
  // Returns a new value built from the argument alone; nothing of this one carries over.
  KROptions copy(bool enableLogging) const { return KROptions(enableLogging); }

  bool operator==(const KROptions&) const = default;
  int32_t hashCode() const;
  std::string toString() const;

 private:
  bool enableLogging_;
};

}  // namespace kestrune
