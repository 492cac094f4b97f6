#pragma once

#include <functional>
#include <memory>

#include "core/utils/serviceLocator/container/DIContainer.h"

namespace kestrune {

// The registration side of a container as the wiring sees it: typed calls only. A factory
// registered under T must hand out a T, so a component with several bases is always read back
// through the same base it was stored as.
class ComponentRegistry {
 public:
  template <class T>
  using Factory = std::function<std::shared_ptr<T>()>;

  explicit ComponentRegistry(DIContainer& container) : container_(container) {}

  // Singleton scope: built at the first resolution and shared from then on.
  template <class T>
  void registerSingle(Factory<T> factory) {
    container_.registerSingle<T>(std::move(factory));
  }
  // Graph scope: a fresh instance for every outermost resolution.
  template <class T>
  void register_(Factory<T> factory) {
    container_.register_<T>(std::move(factory));
  }

 private:
  DIContainer& container_;
};

}  // namespace kestrune
