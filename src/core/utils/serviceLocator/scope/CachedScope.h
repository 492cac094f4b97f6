#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "core/utils/serviceLocator/scope/ScopeProtocol.h"

namespace kestrune {

// Keeps the first instance that is something for the life of the container.
class CachedScope : public ScopeProtocol {
 public:
  CachedScope();

  Instance previous(const std::string& name) override;
  Instance resolve(const RegistrationRef& registration, const TypeKey& type) override;
  void save(Instance instance, const std::string& name) override;
  Instance save(const RegistrationRef& registration, const std::string& name) override;

 private:
  std::unordered_map<std::string, Instance> instances_;
  std::recursive_mutex lock_;
};

}  // namespace kestrune
