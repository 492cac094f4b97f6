#pragma once

#include <optional>
#include <string>

#include "kestrune/data/local/KestruneConfigs.h"
#include "platform/ForkSafeMutex.h"

namespace kestrune {

// Holds the configuration text as received. It is read several times for every customer-data
// call, on the host's thread too, so its decoded form is kept until the text is cleared; the text
// never changes in between. Set on the main thread and read on the host's threads, hence the lock,
// which a fork waits for, so a forked child has the configuration whole.
class KestruneConfigsImpl : public KestruneConfigs {
 public:
  bool hasServerConfig() const override;
  KestruneParams sdkConfigParams() const override;
  void clearConfigs() override;
  void set(const std::string& json) override;

 private:
  mutable platform::ForkSafeMutex mutex_;
  std::optional<std::string> serverConfigJson_;
  mutable std::optional<KestruneParams> decoded_;
};

}  // namespace kestrune
