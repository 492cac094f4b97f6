#include "kestrune/data/local/KestruneConfigsImpl.h"

#include <vector>

#include "core/utils/json/Json.h"
#include "kestrune/data/models/KestruneParamsSerializer.h"

namespace kestrune {

std::optional<std::string> KestruneConfigsImpl::heldText() const {
  std::lock_guard lock(mutex_);
  if (!serverConfigJson_ || serverConfigJson_->empty()) return std::nullopt;
  return serverConfigJson_;
}

bool KestruneConfigsImpl::hasServerConfig() const { return heldText().has_value(); }

KestruneParams KestruneConfigsImpl::sdkConfigParams() const {
  const auto text = heldText();
  if (!text) return KestruneParams("", std::vector<std::string>{});
  return Json(JsonSettings{.ignoreUnknownKeys = true})
      .decodeFromString(KestruneParams::serializer(), *text);
}

void KestruneConfigsImpl::clearConfigs() {
  std::lock_guard lock(mutex_);
  serverConfigJson_ = std::string();
}

void KestruneConfigsImpl::set(const std::string& json) {
  std::lock_guard lock(mutex_);
  if (serverConfigJson_ && !serverConfigJson_->empty()) return;
  if (!json.empty()) serverConfigJson_ = json;
}

}  // namespace kestrune
