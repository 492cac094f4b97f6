/*
 * Keeps one lazily made container and fills it once, from the caller's block plus a shared Cookies
 * singleton. It resolves from that container, throwing or returning empty when nothing is
 * registered.
 */
#include "core/di/ParentDependenciesManagerImpl.h"

#include "core/data/local/cookies/CookiesImpl.h"
#include "core/data/local/localStorage/LocalStorage.h"
#include "core/utils/logger/Logger.h"
#include "core/utils/serviceLocator/UnRegisteredDependencyException.h"

namespace kestrune {

DIContainer& ParentDependenciesManagerImpl::diContainer() {
  std::call_once(containerCreated_, [this] { diContainer_ = std::make_unique<DIContainer>(); });
  return *diContainer_;
}

void ParentDependenciesManagerImpl::loadCommonDependencies(const LoadingBlock& block) {
  if (loaded_) return;
  loaded_ = true;
  ComponentRegistry registry(diContainer());
  block(registry);
  // Registered after the block, so it can rely on what the block registered; at first resolution
  // LocalStorage must be there, while a missing Logger just gives null.
  registry.registerSingle<Cookies>([this] {
    return std::make_shared<CookiesImpl>(resolve<LocalStorage>(), resolveOrNull<Logger>());
  });
}

Instance ParentDependenciesManagerImpl::resolve(const TypeKey& type) {
  auto instance = diContainer().resolve(type);
  if (!instance) {
    throw UnRegisteredDependencyException(type.simpleName.value_or("null") +
                                          " could not be resolved!");
  }
  return instance;
}

Instance ParentDependenciesManagerImpl::resolveOrNull(const TypeKey& type) {
  return diContainer().resolve(type);
}

}  // namespace kestrune
