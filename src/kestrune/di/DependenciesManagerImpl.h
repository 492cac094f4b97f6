#pragma once

#include "core/ParentiOSDependenciesManager.h"

namespace kestrune {

// The process-wide dependency manager: adds the customer-data components to the platform's.
class DependenciesManagerImpl : public ParentiOSDependenciesManager {
 public:
  // Made once, on first use; never destroyed.
  static DependenciesManagerImpl& instance();

  static constexpr const char* kStorageName = "kestrune";

  // Registers every component, once per manager; the first call's flag decides the logging.
  void loadiOSDependencies(bool enableLogging);
  using ParentiOSDependenciesManager::loadiOSDependencies;

  // Not shared with the process-wide manager; for tests.
  DependenciesManagerImpl() = default;

 private:
  void registerProductComponents(ComponentRegistry& registry);
};

}  // namespace kestrune
