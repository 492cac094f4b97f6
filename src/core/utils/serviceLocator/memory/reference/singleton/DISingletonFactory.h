#pragma once

#include <memory>

#include "core/utils/serviceLocator/resolver/RegistrationRef.h"

namespace kestrune {

// A factory is shared so that two references to one factory compare equal by identity.
using SharedInitor = std::shared_ptr<const Initor>;

struct DISingletonFactory {
  // A factory that always returns the given instance.
  static SharedInitor make(Instance instance);
};

}  // namespace kestrune
