#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "kestrune/data/local/KestruneConfigs.h"

namespace kestrune {

// Holds the configuration text as received and decodes it on every access, never caching the
// result. The text is set on the main thread and read on the host's threads, hence the lock.
class KestruneConfigsImpl : public KestruneConfigs {
 public:
  bool hasServerConfig() const override;
  KestruneParams sdkConfigParams() const override;
  void clearConfigs() override;
  void set(const std::string& json) override;

 private:
  std::optional<std::string> heldText() const;

  mutable std::mutex mutex_;
  std::optional<std::string> serverConfigJson_;
};

}  // namespace kestrune
