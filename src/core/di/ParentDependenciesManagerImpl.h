#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/di/ComponentRegistry.h"
#include "core/di/DependenciesManager.h"
#include "core/utils/serviceLocator/container/DIContainer.h"

namespace kestrune {

// Owns a container of its own and registers the components every product shares.
class ParentDependenciesManagerImpl : public DependenciesManager {
 public:
  using LoadingBlock = std::function<void(ComponentRegistry&)>;

  // Runs block and the common registrations once per manager; later calls do nothing. The
  // manager counts as loaded before block runs, so a block that fails half-way is not re-run.
  virtual void loadCommonDependencies(const LoadingBlock& block);
  Instance resolve(const TypeKey& type) override;
  Instance resolveOrNull(const TypeKey& type) override;
  using DependenciesManager::resolve;
  using DependenciesManager::resolveOrNull;

 protected:
  DIContainer& diContainer();

 private:
  std::once_flag containerCreated_;
  std::unique_ptr<DIContainer> diContainer_;
  // Plain: the one loading call comes from the initializer's single loading task.
  bool loaded_ = false;
};

}  // namespace kestrune
