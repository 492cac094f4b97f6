/*
 * The Graph scope's map lasts only as long as the outermost resolve on it. depth_ counts the
 * nested resolve calls made under the recursive monitor.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/utils/serviceLocator/scope/ScopeProtocol.h"

namespace kestrune {

// One instance per outermost resolution, shared by the resolutions nested in it.
class GraphScope : public ScopeProtocol {
 public:
  GraphScope();

  Instance previous(const std::string& name) override;
  Instance resolve(const RegistrationRef& registration, const TypeKey& type) override;
  void save(Instance instance, const std::string& name) override;
  Instance save(const RegistrationRef& registration, const std::string& name) override;

  // Reads depth_ without taking lock_.
  std::int32_t depth() const noexcept { return depth_; }
  bool empty() const noexcept { return instances_.empty(); }

 private:
  std::unordered_map<std::string, Instance> instances_;
  std::recursive_mutex lock_;
  // Count of resolve calls now in progress; each outermost return brings it to 0 and clears
  // instances_.
  std::int32_t depth_ = 0;
};

}  // namespace kestrune
