#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "kestrune/data/local/KestruneConfigs.h"
#include "platform/threads/ForkSafeMutex.h"

namespace kestrune {

// Holds the configuration text as received. It is read several times for every customer-data
// call, on the host's thread too, so its decoded form is kept until the text is cleared; the text
// never changes in between. Set on the main thread and read on the host's threads, hence the lock.
// Every change replaces the whole by one pointer store, so that a forked child whose copy of a
// change another thread cut short finds the configuration as it was before or after, whole.
class KestruneConfigsImpl : public KestruneConfigs {
 public:
  KestruneConfigsImpl() = default;
  KestruneConfigsImpl(const KestruneConfigsImpl&) = delete;
  KestruneConfigsImpl& operator=(const KestruneConfigsImpl&) = delete;
  ~KestruneConfigsImpl() override;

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
  mutable std::atomic<const Config*> config_{nullptr};
};

}  // namespace kestrune
