#include "core/utils/serviceLocator/resolver/Resolver.h"

#include <optional>
#include <utility>

#include "core/utils/serviceLocator/utils/defer.h"

namespace kestrune {

namespace {

constexpr const char* kNoName = "NONAME";

}  // namespace

Resolver::Resolver() { registrations_.reserve(8); }

void Resolver::register_(const TypeKey& type, ScopeType scopeType, Initor initor) {
  // A replaced factory is destroyed after the monitor is released: a fork waits for the monitor,
  // and what the factory holds may take locks of its own as it goes.
  RegistrationRef replaced;
  defer([&](Deferrable& deferrable) {
    registrationsMonitor_.lock();
    deferrable.add([this] { registrationsMonitor_.unlock(); });
    RegistrationRef registration{type.qualifiedName.value_or(kNoName), std::move(initor),
                                 scopeType};
    auto [entry, added] = registrations_.try_emplace(type.hashCode, std::move(registration));
    if (!added) replaced = std::exchange(entry->second, std::move(registration));
  });
}

Instance Resolver::resolve(const TypeKey& type) {
  if (!type.qualifiedName) return nullptr;  // an absent name equals no registration's name
  // Names determine hash codes, so the one registration that can carry this name is the one
  // stored under the type's hash code.
  std::optional<RegistrationRef> found = defer([&](Deferrable& deferrable) {
    registrationsMonitor_.lock();
    deferrable.add([this] { registrationsMonitor_.unlock(); });
    auto entry = registrations_.find(type.hashCode);
    return entry != registrations_.end() && entry->second.name == *type.qualifiedName
               ? std::optional<RegistrationRef>(entry->second)
               : std::nullopt;
  });
  if (!found) return nullptr;
  // The registrations monitor is released here, so no factory ever runs under it.
  return scopeHolder_.scopeFor(found->scopeType).resolve(*found, type);
}

}  // namespace kestrune
