/*
 * The name-keyed interface of the service locator: a factory is registered under a class name with
 * an optional scope, and an instance is resolved by that name.
 */
#pragma once

#include <optional>
#include <string>

#include "core/utils/serviceLocator/resolver/RegistrationRef.h"
#include "core/utils/serviceLocator/scope/ScopeType.h"

namespace kestrune {

// Registration and resolution by class name.
class ContainerProtocol {
 public:
  virtual ~ContainerProtocol() = default;
  // Both the name and the scope may be absent; DIContainer drops an absent name and picks a
  // default scope for an absent one.
  virtual void register_(const std::optional<std::string>& className,
                         std::optional<ScopeType> scopeType, Initor initor) = 0;
  virtual Instance resolve(const std::optional<std::string>& className) = 0;
};

}  // namespace kestrune
