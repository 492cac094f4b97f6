#include "core/utils/serviceLocator/resolver/Resolver.h"

#include <memory>
#include <optional>
#include <utility>

#include "core/utils/serviceLocator/utils/defer.h"

namespace kestrune {

namespace {

constexpr const char* kNoName = "NONAME";

}  // namespace

Resolver::Resolver() : registrations_(std::make_unique<const Registrations>()) {}

// The factories go before the instances they made, as they always have.
Resolver::~Resolver() { registrations_.replace(nullptr); }

void Resolver::register_(const TypeKey& type, ScopeType scopeType, Initor initor) {
  // The old map, with a replaced factory, is destroyed after the monitor is released: what the
  // factory holds may take locks of its own as it goes.
  std::unique_ptr<const Registrations> replaced;
  defer([&](Deferrable& deferrable) {
    registrationsMonitor_.lock();
    deferrable.add([this] { registrationsMonitor_.unlock(); });
    auto next = std::make_unique<Registrations>(*registrations_.get());
    (*next)[type.hashCode] =
        RegistrationRef{type.qualifiedName.value_or(kNoName), std::move(initor), scopeType};
    replaced = registrations_.replace(std::move(next));
  });
}

Instance Resolver::resolve(const TypeKey& type) {
  if (!type.qualifiedName) return nullptr;  // an absent name equals no registration's name
  // Names determine hash codes, so the one registration that can carry this name is the one
  // stored under the type's hash code.
  std::optional<RegistrationRef> found = defer([&](Deferrable& deferrable) {
    registrationsMonitor_.lock();
    deferrable.add([this] { registrationsMonitor_.unlock(); });
    const Registrations& registrations = *registrations_.get();
    auto entry = registrations.find(type.hashCode);
    return entry != registrations.end() && entry->second.name == *type.qualifiedName
               ? std::optional<RegistrationRef>(entry->second)
               : std::nullopt;
  });
  if (!found) return nullptr;
  // The registrations monitor is released here, so no factory ever runs under it.
  return scopeHolder_.scopeFor(found->scopeType).resolve(*found, type);
}

}  // namespace kestrune
