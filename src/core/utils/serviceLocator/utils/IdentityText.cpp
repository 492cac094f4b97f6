/*
 * Turns an address into a 32-bit hash and a "kind@hex" label.
 */
#include "core/utils/serviceLocator/utils/IdentityText.h"

#include <cstdio>

namespace kestrune {

std::int32_t identityHash(const void* object) noexcept {
  const auto bits = reinterpret_cast<std::uintptr_t>(object);
  // Folds the high half into the low half before truncating: 0x100000002 becomes 0x100000003,
  // which truncates to 0x3.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits ^ (bits >> 32)));
}

std::string identityText(const char* kind, const void* object) {
  // A null pointer prints as null, not as kind@0.
  if (object == nullptr) return "null";
  char hex[24];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(identityHash(object)));
  return std::string(kind) + "@" + hex;
}

}  // namespace kestrune
