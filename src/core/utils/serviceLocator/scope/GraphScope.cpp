#include "core/utils/serviceLocator/scope/GraphScope.h"

namespace kestrune {

GraphScope::GraphScope() { instances_.reserve(8); }

Instance GraphScope::previous(const std::string& name) {
  auto found = instances_.find(name);
  return found == instances_.end() ? nullptr : found->second;
}

Instance GraphScope::resolve(const RegistrationRef& registration, const TypeKey&) {
  return defer([&](Deferrable& deferrable) {
    lock_.lock();
    ++depth_;
    // The end steps go ahead of the release, so the map is only ever touched under the monitor.
    deferrable.add([this] {
      if (--depth_ == 0) instances_.clear();
    });
    deferrable.add([this] { lock_.unlock(); });
    if (auto shared = previous(registration.name)) return shared;
    return save(registration, registration.name);
  });
}

void GraphScope::save(Instance instance, const std::string& name) {
  instances_.insert_or_assign(name, std::move(instance));
}

Instance GraphScope::save(const RegistrationRef& registration, const std::string& name) {
  Instance made = registration.resolve();
  if (made) save(made, name);
  return made;
}

}  // namespace kestrune
