/*
 * Makes one instance by calling the registration's factory; the scope decides whether to reuse it.
 */
#include "core/utils/serviceLocator/resolver/RegistrationRef.h"

namespace kestrune {

Instance RegistrationRef::resolve() const { return initor(); }

}  // namespace kestrune
