#pragma once

#include <string>

#include "core/di/ParentDependenciesManagerImpl.h"

namespace kestrune {

// Adds the platform's components: logger, storage backends and store, device information and the
// REST client.
class ParentiOSDependenciesManager : public ParentDependenciesManagerImpl {
 public:
  // The product's block runs first, then the platform registrations, then the common ones.
  void loadiOSDependencies(const LoadingBlock& productBlock, const std::string& storageName,
                           bool enableLogging);
};

}  // namespace kestrune
