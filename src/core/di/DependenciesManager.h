#pragma once

#include <memory>

#include "core/utils/serviceLocator/resolver/RegistrationRef.h"
#include "core/utils/serviceLocator/utils/TypeKey.h"

namespace kestrune {

// Where components are looked up by the type they were registered under. Only the typed forms
// are meant for callers: they restore the very type the component was registered as.
class DependenciesManager {
 public:
  virtual ~DependenciesManager() = default;

  // Throws UnRegisteredDependencyException when nothing is registered for the type.
  virtual Instance resolve(const TypeKey& type) = 0;
  // Nothing instead of a failure.
  virtual Instance resolveOrNull(const TypeKey& type) = 0;

  template <class T>
  std::shared_ptr<T> resolve() {
    return std::static_pointer_cast<T>(resolve(typeKeyOf<T>()));
  }
  template <class T>
  std::shared_ptr<T> resolveOrNull() {
    return std::static_pointer_cast<T>(resolveOrNull(typeKeyOf<T>()));
  }
};

}  // namespace kestrune
