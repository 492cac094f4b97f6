#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "core/utils/serviceLocator/resolver/Reference.h"
#include "core/utils/serviceLocator/scope/ScopeProtocol.h"

namespace kestrune {

// Keeps the factory's first result, even nothing, for the life of the container.
class SingletonScope : public ScopeProtocol {
 public:
  SingletonScope();

  Instance previous(const std::string& name) override;
  Instance resolve(const RegistrationRef& registration, const TypeKey& type) override;
  void save(Instance instance, const std::string& name) override;
  Instance save(const RegistrationRef& registration, const std::string& name) override;

 private:
  std::unordered_map<std::string, Reference> instances_;
  std::recursive_mutex lock_;
};

}  // namespace kestrune
