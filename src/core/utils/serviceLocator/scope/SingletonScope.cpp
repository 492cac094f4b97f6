#include "core/utils/serviceLocator/scope/SingletonScope.h"

namespace kestrune {

SingletonScope::SingletonScope() { instances_.reserve(8); }

Instance SingletonScope::previous(const std::string& name) {
  auto found = instances_.find(name);
  return found == instances_.end() ? nullptr : found->second.current;
}

Instance SingletonScope::resolve(const RegistrationRef& registration, const TypeKey&) {
  return underMonitor(lock_, [&](Deferrable&) {
    // A kept nothing is an answer too: the factory is not asked again.
    if (auto found = instances_.find(registration.name); found != instances_.end()) {
      return found->second.current;
    }
    return save(registration, registration.name);
  });
}

// The kit never calls this; it keeps the instance as a factory's result would be kept.
void SingletonScope::save(Instance instance, const std::string& name) {
  auto initor = DISingletonFactory::make(instance);
  instances_.insert_or_assign(name, Reference{std::move(instance), std::move(initor)});
}

Instance SingletonScope::save(const RegistrationRef& registration, const std::string& name) {
  Instance made = registration.resolve();
  save(made, name);
  return made;
}

}  // namespace kestrune
