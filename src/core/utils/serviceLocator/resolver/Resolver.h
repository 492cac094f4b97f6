#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/utils/serviceLocator/resolver/ResolverProtocol.h"
#include "core/utils/serviceLocator/scope/MainScopeHolder.h"
#include "platform/ForkSafeMutex.h"

namespace kestrune {

// Keeps the registrations and hands every resolution to the scope its registration names.
class Resolver : public ResolverProtocol {
 public:
  Resolver();

  void register_(const TypeKey& type, ScopeType scopeType, Initor initor) override;
  // Nothing when the type was never registered; a factory's failure passes out unchanged.
  Instance resolve(const TypeKey& type) override;

  MainScopeHolder& scopeHolder() noexcept { return scopeHolder_; }

 private:
  std::unordered_map<std::int32_t, RegistrationRef> registrations_;
  // Held for a map step only, never while a factory runs, so a fork waits for it.
  platform::ForkSafeMutex registrationsMonitor_;
  MainScopeHolder scopeHolder_;
};

}  // namespace kestrune
