/*
 * Adds the product's components to the registry of the platform manager. Each is registered as a
 * single instance whose factory captures this and resolves its own dependencies from the same
 * manager. LocalStorage, Cookies, Logger and RestClient are resolved but not registered here.
 * KestruneConfigs, KestruneData and the provider feed several components, which depend on the same
 * registrations.
 */
#include "kestrune/di/DependenciesManagerImpl.h"

#include "core/data/local/cookies/Cookies.h"
#include "core/data/local/localStorage/LocalStorage.h"
#include "core/data/remote/rest/client/RestClient.h"
#include "core/utils/logger/Logger.h"
#include "kestrune/cdp/IosCDPImpl.h"
#include "kestrune/cdp/cdpUseCases/CdpUseCasesHandlerImpl.h"
#include "kestrune/data/local/KestruneConfigsImpl.h"
#include "kestrune/data/local/KestruneDataImpl.h"
#include "kestrune/data/remote/apis/APIsProviderImpl.h"
#include "kestrune/di/KestruneComponents.h"

namespace kestrune {

DependenciesManagerImpl& DependenciesManagerImpl::instance() {
  // Allocated once and never deleted, so it outlives any static that may use it at exit.
  static DependenciesManagerImpl* const manager = new DependenciesManagerImpl();
  return *manager;
}

void DependenciesManagerImpl::loadiOSDependencies(bool enableLogging) {
  // Hands the platform loader the product registrations, with kStorageName as the storage name.
  loadiOSDependencies([this](ComponentRegistry& registry) { registerProductComponents(registry); },
                      kStorageName, enableLogging);
}

void DependenciesManagerImpl::registerProductComponents(ComponentRegistry& registry) {
  registry.registerSingle<KestruneConfigs>([] { return std::make_shared<KestruneConfigsImpl>(); });
  registry.registerSingle<KestruneData>(
      [this] { return std::make_shared<KestruneDataImpl>(resolve<LocalStorage>()); });
  registry.registerSingle<CdpUseCasesHandler>([this] {
    auto cdpAPIs = resolve<CDPAPIs>();
    auto configs = resolve<KestruneConfigs>();
    auto data = resolve<KestruneData>();
    return std::make_shared<CdpUseCasesHandlerImpl>(std::move(cdpAPIs), std::move(configs),
                                                    std::move(data), resolve<Cookies>());
  });
  registry.registerSingle<KestruneComponents>([this] {
    auto configs = resolve<KestruneConfigs>();
    auto data = resolve<KestruneData>();
    auto cookies = resolve<Cookies>();
    // The provider makes a new common-APIs object on every call, so this object belongs to this
    // component alone.
    auto commonAPIs = resolve<APIsProvider>()->commonAPIs();
    return std::make_shared<KestruneComponents>(std::move(configs), std::move(cookies),
                                                std::move(commonAPIs), resolve<Logger>(),
                                                std::move(data));
  });
  // The endpoints come from the resolved provider rather than being built here, so they carry its
  // interface client.
  registry.registerSingle<CDPAPIs>([this] { return resolve<APIsProvider>()->cdpAPIs(); });
  registry.registerSingle<APIsProvider>(
      [this] { return std::make_shared<APIsProviderImpl>(resolve<RestClient>()->createClient()); });
  registry.registerSingle<CDP>([this] {
    auto useCases = resolve<CdpUseCasesHandler>();
    auto configs = resolve<KestruneConfigs>();
    auto data = resolve<KestruneData>();
    auto cookies = resolve<Cookies>();
    // IosCDPImpl receives the same configs, data and cookies as the use-case handler, and the
    // handler itself.
    return std::make_shared<IosCDPImpl>(std::move(configs), resolve<Logger>(), std::move(useCases),
                                        std::move(data), std::move(cookies));
  });
}

}  // namespace kestrune
