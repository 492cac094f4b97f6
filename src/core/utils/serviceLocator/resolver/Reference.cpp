/*
 * Identity hash and text for a Singleton-scope entry, built from the addresses of its instance and
 * its factory.
 */
#include "core/utils/serviceLocator/resolver/Reference.h"

#include "core/utils/serviceLocator/utils/IdentityText.h"

namespace kestrune {

std::int32_t Reference::hashCode() const noexcept {
  const auto currentHash = static_cast<std::uint32_t>(identityHash(current.get()));
  const auto initorHash = static_cast<std::uint32_t>(identityHash(initor.get()));
  // The sum 31*current+initor is formed unsigned, so overflow wraps; a null instance contributes
  // identityHash(nullptr), which is 0.
  return static_cast<std::int32_t>(31U * currentHash + initorHash);
}

std::string Reference::toString() const {
  return "Reference(current=" + identityText("Instance", current.get()) +
         ", initor=" + identityText("Function0", initor.get()) + ")";
}

}  // namespace kestrune
