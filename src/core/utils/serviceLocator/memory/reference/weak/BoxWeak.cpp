/*
 * Hash and text come from the address captured at construction, and equality comes from shared
 * ownership.
 */
#include "core/utils/serviceLocator/memory/reference/weak/BoxWeak.h"

#include "core/utils/serviceLocator/utils/IdentityText.h"

namespace kestrune {

BoxWeak::BoxWeak(const std::shared_ptr<void>& instance)
    : value_(instance), address_(instance.get()) {}

std::int32_t BoxWeak::hashCode() const noexcept { return identityHash(address_); }

std::string BoxWeak::toString() const {
  return "BoxWeak(value=" + identityText("WeakReference", address_) + ")";
}

bool operator==(const BoxWeak& a, const BoxWeak& b) noexcept {
  // owner_before compares control blocks, so two boxes of one owner stay equal even after the
  // instance is gone.
  return !a.value_.owner_before(b.value_) && !b.value_.owner_before(a.value_);
}

}  // namespace kestrune
