#pragma once

#include <optional>
#include <string>

#include "core/utils/concurrency/PublishedValue.h"
#include "kestrune/data/local/KestruneConfigs.h"
#include "platform/threads/ForkSafeMutex.h"

namespace kestrune {

// Holds the configuration text as received. It is read several times for every customer-data
// call, on the host's thread too, so its decoded form is kept until the text is cleared; the text
// never changes in between. Set on the main thread and read on the host's threads, hence the lock.
// Every change replaces the whole (PublishedValue), so that a forked child finds it whole.
class KestruneConfigsImpl : public KestruneConfigs {
 public:
  KestruneConfigsImpl() = default;
  KestruneConfigsImpl(const KestruneConfigsImpl&) = delete;
  KestruneConfigsImpl& operator=(const KestruneConfigsImpl&) = delete;

  bool hasServerConfig() const override;
  KestruneParams sdkConfigParams() const override;
  void clearConfigs() override;
  void set(const std::string& json) override;

 private:
  struct Config {
    std::string json;  // never empty
    std::optional<KestruneParams> decoded;
  };

  mutable platform::ForkSafeMutex mutex_;
  // Null while no configuration is set.
  mutable PublishedValue<const Config> config_;
};

}  // namespace kestrune
