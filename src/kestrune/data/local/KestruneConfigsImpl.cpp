/*
 * Keeps the configuration text and decodes it lazily on the first read, with every access made
 * under one lock.
 */
#include "kestrune/data/local/KestruneConfigsImpl.h"

#include <memory>
#include <vector>

#include "core/utils/json/Json.h"
#include "kestrune/data/models/KestruneParamsSerializer.h"

namespace kestrune {

bool KestruneConfigsImpl::hasServerConfig() const {
  std::lock_guard lock(mutex_);
  return config_.get() != nullptr;
}

KestruneParams KestruneConfigsImpl::sdkConfigParams() const {
  std::lock_guard lock(mutex_);
  const Config* config = config_.get();
  // With nothing set, the answer has an empty base URL, an empty but present name list and no
  // paths, so any URL built from it fails.
  if (!config) return KestruneParams("", std::vector<std::string>{});
  if (config->decoded) return *config->decoded;
  // A text that does not decode is decoded (and fails) again on every access.
  auto decoded = std::make_unique<const Config>(
      Config{config->json, Json(JsonSettings{.ignoreUnknownKeys = true})
                               .decodeFromString(KestruneParams::serializer(), config->json)});
  const Config& fresh = *decoded;
  config_.replace(std::move(decoded));
  return *fresh.decoded;
}

void KestruneConfigsImpl::clearConfigs() {
  std::lock_guard lock(mutex_);
  config_.replace(nullptr);
}

void KestruneConfigsImpl::set(const std::string& json) {
  std::lock_guard lock(mutex_);
  // A second text is ignored until clearConfigs runs, and an empty text is never stored.
  if (config_.get() || json.empty()) return;
  config_.replace(std::make_unique<const Config>(Config{json, std::nullopt}));
}

}  // namespace kestrune
