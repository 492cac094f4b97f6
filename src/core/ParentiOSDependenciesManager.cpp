/*
 * Registers the platform's components in the registry that loadCommonDependencies hands out: the
 * product's own registrations, then a logger, two storage backends named by storageName, a store
 * built from them, device information and a REST client.
 */
#include "core/ParentiOSDependenciesManager.h"

#include "core/data/local/localStorage/LocalStorageImpl.h"
#include "core/data/local/localStorage/keychainStorage/KeychainStorageImpl.h"
#include "core/data/local/localStorage/userDefaultsStorage/UserDefaultsStorageImpl.h"
#include "core/data/remote/rest/PlatformType.h"
#include "core/data/remote/rest/UserAgentParams.h"
#include "core/data/remote/rest/client/RestClientImpl.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/utils/deviceAndAppInfo/DeviceAndAppInfoImpl.h"
#include "core/utils/logger/LoggerImpl.h"

namespace kestrune {

void ParentiOSDependenciesManager::loadiOSDependencies(const LoadingBlock& productBlock,
                                                       const std::string& storageName,
                                                       bool enableLogging) {
  // The product block runs before any platform registration inside this block.
  loadCommonDependencies([&](ComponentRegistry& registry) {
    productBlock(registry);
    // The factories capture enableLogging and storageName by value, so they stay usable after this
    // call returns.
    registry.registerSingle<Logger>(
        [enableLogging] { return std::make_shared<LoggerImpl>("Mirelta SDK: ", enableLogging); });
    registry.register_<UserDefaultsStorage>(
        [storageName] { return std::make_shared<UserDefaultsStorageImpl>(storageName); });
    registry.register_<KeychainStorage>(
        [storageName] { return std::make_shared<KeychainStorageImpl>(storageName); });
    // Builds the store from both backends, resolved through this manager when the factory runs.
    registry.registerSingle<LocalStorage>([this] {
      auto userDefaults = resolve<UserDefaultsStorage>();
      return std::make_shared<LocalStorageImpl>(std::move(userDefaults),
                                                resolve<KeychainStorage>());
    });
    registry.registerSingle<DeviceAndAppInfo>(
        [] { return std::make_shared<DeviceAndAppInfoImpl>(); });
    registry.registerSingle<RestClient>([this] {
      // The user agent comes from the device and app information resolved when this factory runs.
      const auto userAgent = UserAgentParams::create(*resolve<DeviceAndAppInfo>());
      return std::make_shared<RestClientImpl>(iOSHttpClientEngine(), userAgent, PlatformType::IOS,
                                              resolve<Logger>());
    });
  });
}

}  // namespace kestrune
