/*
 * Reuses an instance by name only while something outside the scope still owns it. A lookup that
 * finds an expired box counts as a miss, and the factory's new instance then replaces the entry.
 */
#include "core/utils/serviceLocator/scope/ShareScope.h"

namespace kestrune {

ShareScope::ShareScope() { instances_.reserve(8); }

Instance ShareScope::previous(const std::string& name) {
  auto found = instances_.find(name);
  // An expired box locks to null, the same answer as no entry.
  return found == instances_.end() ? nullptr : found->second.get();
}

Instance ShareScope::resolve(const RegistrationRef& registration, const TypeKey&) {
  return underMonitor(lock_, [&](Deferrable&) {
    if (auto alive = previous(registration.name)) return alive;
    return save(registration, registration.name);
  });
}

void ShareScope::save(Instance instance, const std::string& name) {
  instances_.insert_or_assign(name, BoxWeak(instance));
}

Instance ShareScope::save(const RegistrationRef& registration, const std::string& name) {
  Instance made = registration.resolve();
  // A null result is not recorded, so an existing expired box stays as it is.
  if (made) save(made, name);
  return made;
}

}  // namespace kestrune
