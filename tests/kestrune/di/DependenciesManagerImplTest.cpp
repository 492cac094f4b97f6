/*
 * Checks the `DependenciesManagerImpl` service locator. Nothing resolves before
 * `loadiOSDependencies` runs, and afterwards every component resolves with its registered
 * lifetime: some types are shared singletons and others are built fresh on each resolve. Loading
 * twice keeps the first registration's settings.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/data/local/cookies/Cookies.h"
#include "core/data/local/localStorage/KeychainStorage.h"
#include "core/data/local/localStorage/LocalStorage.h"
#include "core/data/local/localStorage/UserDefaultsStorage.h"
#include "core/data/remote/rest/client/RestClient.h"
#include "core/utils/deviceAndAppInfo/DeviceAndAppInfo.h"
#include "core/utils/logger/LoggerImpl.h"
#include "core/utils/serviceLocator/UnRegisteredDependencyException.h"
#include "kestrune/cdp/IosCDPImpl.h"
#include "kestrune/cdp/cdpUseCases/CdpUseCasesHandler.h"
#include "kestrune/data/local/KestruneConfigs.h"
#include "kestrune/data/local/KestruneData.h"
#include "kestrune/data/remote/apis/APIsProvider.h"
#include "kestrune/data/remote/apis/CDPAPIs.h"
#include "kestrune/di/DependenciesManagerImpl.h"
#include "kestrune/di/KestruneComponents.h"

namespace kestrune {
namespace {

// A required resolve throws `UnRegisteredDependencyException` with the type name in its message,
// while `resolveOrNull` returns `nullptr` instead.
TEST(DependenciesManagerImplTest, nothingResolvesBeforeLoading) {
  DependenciesManagerImpl manager;
  try {
    manager.resolve<CDP>();
    ADD_FAILURE() << "resolved";
  } catch (const UnRegisteredDependencyException& e) {
    EXPECT_STREQ(e.what(), "CDP could not be resolved!");
  }
  EXPECT_EQ(manager.resolveOrNull<KestruneComponents>(), nullptr);
}

TEST(DependenciesManagerImplTest, wiresEveryComponentOnceWithItsScope) {
  DependenciesManagerImpl manager;
  manager.loadiOSDependencies(false);
  // The second load must not replace anything. The logger check at the end shows that the flag
  // from the first call is the one in effect.
  manager.loadiOSDependencies(true);

  // Every registration resolves, each through the type it was registered under.
  EXPECT_TRUE(manager.resolve<KestruneConfigs>());
  EXPECT_TRUE(manager.resolve<KestruneData>());
  EXPECT_TRUE(manager.resolve<CdpUseCasesHandler>());
  EXPECT_TRUE(manager.resolve<CDPAPIs>());
  EXPECT_TRUE(manager.resolve<APIsProvider>());
  EXPECT_TRUE(manager.resolve<KeychainStorage>());
  EXPECT_TRUE(manager.resolve<DeviceAndAppInfo>());
  EXPECT_TRUE(manager.resolve<RestClient>());
  EXPECT_TRUE(std::dynamic_pointer_cast<IosCDPImpl>(manager.resolve<CDP>()));

  // `KestruneComponents` is one shared instance whose fields are the very objects the manager
  // hands out for `KestruneConfigs`, `Cookies`, `Logger` and `KestruneData`.
  const auto components = manager.resolve<KestruneComponents>();
  EXPECT_EQ(components, manager.resolve<KestruneComponents>());
  EXPECT_EQ(components->sdkConfigs, manager.resolve<KestruneConfigs>());
  EXPECT_EQ(components->cookies, manager.resolve<Cookies>());
  EXPECT_EQ(components->logger, manager.resolve<Logger>());
  EXPECT_EQ(components->localStorage, manager.resolve<KestruneData>());
  EXPECT_TRUE(components->commonAPIs);
  EXPECT_EQ(manager.resolve<CDP>(), manager.resolve<CDP>());
  // `UserDefaultsStorage` is built anew on each resolve, while `LocalStorage` and `CDP` return one
  // shared instance.
  EXPECT_NE(manager.resolve<UserDefaultsStorage>(), manager.resolve<UserDefaultsStorage>());
  EXPECT_EQ(manager.resolve<LocalStorage>(), manager.resolve<LocalStorage>());

  // The first loading's flag decides.
  EXPECT_FALSE(std::dynamic_pointer_cast<LoggerImpl>(manager.resolve<Logger>())->enabled());
}

}  // namespace
}  // namespace kestrune
