#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/utils/concurrency/PublishedValue.h"
#include "core/utils/serviceLocator/resolver/ResolverProtocol.h"
#include "core/utils/serviceLocator/scope/MainScopeHolder.h"
#include "platform/threads/ForkSafeMutex.h"

namespace kestrune {

// Keeps the registrations and hands every resolution to the scope its registration names.
class Resolver : public ResolverProtocol {
 public:
  Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver() override;

  void register_(const TypeKey& type, ScopeType scopeType, Initor initor) override;
  // Nothing when the type was never registered; a factory's failure passes out unchanged.
  Instance resolve(const TypeKey& type) override;

  MainScopeHolder& scopeHolder() noexcept { return scopeHolder_; }

 private:
  using Registrations = std::unordered_map<std::int32_t, RegistrationRef>;
  // A registration replaces the whole map, so that a forked child finds it whole. Registering is
  // rare and resolving frequent.
  PublishedValue<const Registrations> registrations_;
  // Held for a map step only, never while a factory runs.
  platform::ForkSafeMutex registrationsMonitor_;
  MainScopeHolder scopeHolder_;
};

}  // namespace kestrune
