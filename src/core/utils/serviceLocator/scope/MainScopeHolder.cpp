/*
 * Picks one of the holder's four scopes by type; Weak goes to shareScope, and Graph, like any
 * value outside the enum, goes to graphScope.
 */
#include "core/utils/serviceLocator/scope/MainScopeHolder.h"

namespace kestrune {

ScopeProtocol& MainScopeHolder::scopeFor(ScopeType type) noexcept {
  switch (type) {
    case ScopeType::Singleton:
      return singletonScope;
    case ScopeType::Cached:
      return cachedScope;
    case ScopeType::Weak:
      return shareScope;
    case ScopeType::Graph:
      break;
  }
  return graphScope;
}

}  // namespace kestrune
