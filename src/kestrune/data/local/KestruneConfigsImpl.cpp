#include "kestrune/data/local/KestruneConfigsImpl.h"

#include <vector>

#include "core/utils/json/Json.h"
#include "kestrune/data/models/KestruneParamsSerializer.h"

namespace kestrune {

KestruneConfigsImpl::~KestruneConfigsImpl() { delete config_.load(); }

bool KestruneConfigsImpl::hasServerConfig() const {
  std::lock_guard lock(mutex_);
  return config_.load(std::memory_order_relaxed) != nullptr;
}

KestruneParams KestruneConfigsImpl::sdkConfigParams() const {
  std::lock_guard lock(mutex_);
  const Config* config = config_.load(std::memory_order_relaxed);
  if (!config) return KestruneParams("", std::vector<std::string>{});
  if (config->decoded) return *config->decoded;
  // A text that does not decode is decoded (and fails) again on every access.
  const auto* decoded =
      new Config{config->json, Json(JsonSettings{.ignoreUnknownKeys = true})
                                   .decodeFromString(KestruneParams::serializer(), config->json)};
  config_.store(decoded, std::memory_order_release);
  delete config;
  return *decoded->decoded;
}

void KestruneConfigsImpl::clearConfigs() {
  std::lock_guard lock(mutex_);
  delete config_.exchange(nullptr, std::memory_order_release);
}

void KestruneConfigsImpl::set(const std::string& json) {
  std::lock_guard lock(mutex_);
  if (config_.load(std::memory_order_relaxed) || json.empty()) return;
  config_.store(new Config{json, std::nullopt}, std::memory_order_release);
}

}  // namespace kestrune
