/*
 * Gives each scope type its enumerator's name as text; a value outside the four falls past the
 * switch.
 */
#include "core/utils/serviceLocator/scope/ScopeType.h"

namespace kestrune {

std::string_view name(ScopeType type) noexcept {
  switch (type) {
    case ScopeType::Singleton:
      return "Singleton";
    case ScopeType::Cached:
      return "Cached";
    case ScopeType::Graph:
      return "Graph";
    case ScopeType::Weak:
      return "Weak";
  }
  return "";
}

}  // namespace kestrune
