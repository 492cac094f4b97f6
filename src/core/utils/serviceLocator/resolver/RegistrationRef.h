#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/utils/serviceLocator/scope/ScopeType.h"

namespace kestrune {

// A component as the service locator holds it; the typed API restores its type.
using Instance = std::shared_ptr<void>;
using Initor = std::function<Instance()>;

// One registration: the registered type's name, its factory and its scope.
struct RegistrationRef {
  std::string name;
  Initor initor;
  ScopeType scopeType = ScopeType::Graph;

  Instance resolve() const;
};

}  // namespace kestrune
