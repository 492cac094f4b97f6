/*
 * Caches each registration's instance by name for the life of the scope. One recursive monitor
 * spans both the lookup and the factory, so a factory may resolve another Cached type on the same
 * thread.
 */
#include "core/utils/serviceLocator/scope/CachedScope.h"

namespace kestrune {

CachedScope::CachedScope() { instances_.reserve(8); }

Instance CachedScope::previous(const std::string& name) {
  auto found = instances_.find(name);
  return found == instances_.end() ? nullptr : found->second;
}

Instance CachedScope::resolve(const RegistrationRef& registration, const TypeKey&) {
  return underMonitor(lock_, [&](Deferrable&) {
    if (auto kept = previous(registration.name)) return kept;
    return save(registration, registration.name);
  });
}

void CachedScope::save(Instance instance, const std::string& name) {
  instances_.insert_or_assign(name, std::move(instance));
}

Instance CachedScope::save(const RegistrationRef& registration, const std::string& name) {
  Instance made = registration.resolve();
  // A null result is not kept, so the next resolve asks the factory again.
  if (made) save(made, name);
  return made;
}

}  // namespace kestrune
