/*
 * Holds one object of each scope, so every resolution of one scope type in a container shares that
 * scope's map and monitor.
 */
#pragma once

#include "core/utils/serviceLocator/scope/CachedScope.h"
#include "core/utils/serviceLocator/scope/GraphScope.h"
#include "core/utils/serviceLocator/scope/ScopeType.h"
#include "core/utils/serviceLocator/scope/ShareScope.h"
#include "core/utils/serviceLocator/scope/SingletonScope.h"

namespace kestrune {

// The four scope objects of one container.
struct MainScopeHolder {
  CachedScope cachedScope;
  GraphScope graphScope;
  // Serves ScopeType::Weak.
  ShareScope shareScope;
  SingletonScope singletonScope;

  ScopeProtocol& scopeFor(ScopeType type) noexcept;
};

}  // namespace kestrune
