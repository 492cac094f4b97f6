/*
 * The Weak scope maps type names to weak boxes, so an instance is reused only while another owner
 * keeps it alive.
 */
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "core/utils/serviceLocator/memory/reference/weak/BoxWeak.h"
#include "core/utils/serviceLocator/scope/ScopeProtocol.h"

namespace kestrune {

// Keeps instances weakly: shared while some other owner keeps them alive.
class ShareScope : public ScopeProtocol {
 public:
  ShareScope();

  Instance previous(const std::string& name) override;
  Instance resolve(const RegistrationRef& registration, const TypeKey& type) override;
  void save(Instance instance, const std::string& name) override;
  Instance save(const RegistrationRef& registration, const std::string& name) override;

 private:
  // Entries are never erased; an expired box stays until save overwrites it through
  // insert_or_assign.
  std::unordered_map<std::string, BoxWeak> instances_;
  // Recursive, so a factory may resolve another Weak type on the same thread while this monitor is
  // held.
  std::recursive_mutex lock_;
};

}  // namespace kestrune
