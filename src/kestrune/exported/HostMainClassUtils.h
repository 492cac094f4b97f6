#pragma once

#include <kestrune/KRSDKCoreSDKMainClassUtils.h>

#include <memory>

#include "core/utils/SDKMainClassUtils.h"

namespace kestrune::exported {

// Carries the kit's failure wrappers out through a host object that implements the exported
// interface: each wrapper calls the host's member, and an error the host leaves behind becomes a
// failure again (the kit's own failure when the error carries it, else one that keeps the error).
class HostMainClassUtils final : public SDKMainClassUtils {
 public:
  // `host` must not be null.
  explicit HostMainClassUtils(std::shared_ptr<KRSDKCoreSDKMainClassUtils> host);

  using SDKMainClassUtils::tryOrReThrow;  // the typed value form
  std::any tryOrReThrow(const ValueFunction& function) override;
  void tryOrReThrow(const VoidFunction& function) override;
  void tryOrThrow(const VoidFunction& function, const ErrorCallback& errorCallback) override;

 private:
  std::shared_ptr<KRSDKCoreSDKMainClassUtils> host_;
};

}  // namespace kestrune::exported
