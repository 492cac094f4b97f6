#pragma once

#include <mutex>
#include <string>

#include "core/utils/serviceLocator/resolver/RegistrationRef.h"
#include "core/utils/serviceLocator/utils/TypeKey.h"
#include "core/utils/serviceLocator/utils/defer.h"

namespace kestrune {

// Decides how long an instance made by a registration's factory is shared.
class ScopeProtocol {
 public:
  virtual ~ScopeProtocol() = default;

  virtual Instance previous(const std::string& name) = 0;
  // The only operation the resolver calls; runs under the scope's monitor, factory included.
  virtual Instance resolve(const RegistrationRef& registration, const TypeKey& type) = 0;
  virtual void save(Instance instance, const std::string& name) = 0;
  virtual Instance save(const RegistrationRef& registration, const std::string& name) = 0;

 protected:
  // Runs body under the monitor, released by the body's Deferrable whether it returns or fails.
  template <class Body>
  static Instance underMonitor(std::recursive_mutex& monitor, Body&& body) {
    return defer([&](Deferrable& deferrable) {
      monitor.lock();
      deferrable.add([&monitor] { monitor.unlock(); });
      return body(deferrable);
    });
  }
};

}  // namespace kestrune
