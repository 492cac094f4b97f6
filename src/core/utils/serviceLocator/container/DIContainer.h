#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/utils/serviceLocator/container/ContainerProtocol.h"
#include "core/utils/serviceLocator/resolver/Resolver.h"
#include "core/utils/serviceLocator/utils/TypeKey.h"

namespace kestrune {

// The service locator. `register` is a C++ keyword, so the registration calls are `register_`.
// Components are typed: what is registered under the key of T is a T, and resolving it yields
// a std::shared_ptr<T> or nothing.
class DIContainer : public ContainerProtocol {
 public:
  void register_(const TypeKey& type, std::optional<ScopeType> scopeType, Initor initor);
  void registerSingle(const TypeKey& type, std::optional<ScopeType> scopeType, Initor initor);
  Instance resolve(const TypeKey& type);

  void register_(const std::optional<std::string>& className, std::optional<ScopeType> scopeType,
                 Initor initor) override;
  Instance resolve(const std::optional<std::string>& className) override;

  template <class T>
  void register_(std::function<std::shared_ptr<T>()> initor,
                 std::optional<ScopeType> scopeType = std::nullopt) {
    register_(typeKeyOf<T>(), scopeType, erase(std::move(initor)));
  }
  template <class T>
  void registerSingle(std::function<std::shared_ptr<T>()> initor,
                      std::optional<ScopeType> scopeType = std::nullopt) {
    registerSingle(typeKeyOf<T>(), scopeType, erase(std::move(initor)));
  }
  template <class T>
  std::shared_ptr<T> resolve() {
    return std::static_pointer_cast<T>(resolve(typeKeyOf<T>()));
  }

  Resolver& resolver() noexcept { return resolver_; }

 private:
  template <class T>
  static Initor erase(std::function<std::shared_ptr<T>()> initor) {
    return [initor = std::move(initor)]() -> Instance { return initor(); };
  }

  Resolver resolver_;
};

}  // namespace kestrune
