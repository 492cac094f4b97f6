#include "kestrune/data/local/KestruneConfigsImpl.h"

#include <vector>

#include "core/utils/json/Json.h"
#include "kestrune/data/models/KestruneParamsSerializer.h"

namespace kestrune {

bool KestruneConfigsImpl::hasServerConfig() const {
  std::lock_guard lock(mutex_);
  return serverConfigJson_ && !serverConfigJson_->empty();
}

KestruneParams KestruneConfigsImpl::sdkConfigParams() const {
  std::lock_guard lock(mutex_);
  if (!serverConfigJson_ || serverConfigJson_->empty()) {
    return KestruneParams("", std::vector<std::string>{});
  }
  // A text that does not decode is decoded (and fails) again on every access.
  if (!decoded_) {
    decoded_ = Json(JsonSettings{.ignoreUnknownKeys = true})
                   .decodeFromString(KestruneParams::serializer(), *serverConfigJson_);
  }
  return *decoded_;
}

void KestruneConfigsImpl::clearConfigs() {
  std::lock_guard lock(mutex_);
  serverConfigJson_ = std::string();
  decoded_.reset();
}

void KestruneConfigsImpl::set(const std::string& json) {
  std::lock_guard lock(mutex_);
  if (serverConfigJson_ && !serverConfigJson_->empty()) return;
  if (!json.empty()) serverConfigJson_ = json;
}

}  // namespace kestrune
