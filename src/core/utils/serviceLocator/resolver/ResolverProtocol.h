/*
 * The resolver's interface, keyed by TypeKey; unlike the container's interface, the scope is
 * already decided when register_ is called.
 */
#pragma once

#include "core/utils/serviceLocator/resolver/RegistrationRef.h"
#include "core/utils/serviceLocator/scope/ScopeType.h"
#include "core/utils/serviceLocator/utils/TypeKey.h"

namespace kestrune {

class ResolverProtocol {
 public:
  virtual ~ResolverProtocol() = default;
  virtual void register_(const TypeKey& type, ScopeType scopeType, Initor initor) = 0;
  virtual Instance resolve(const TypeKey& type) = 0;
};

}  // namespace kestrune
