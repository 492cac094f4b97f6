#pragma once

#include <kestrune/KRSDKError.h>

#include <functional>
#include <string>

#include "kestrune/data/models/KROptions.h"

namespace kestrune {

// The initializer as the facade sees it.
class Kestrune {
 public:
  using Success = std::function<void()>;
  using Failure = std::function<void(const KRSDKError&)>;

  virtual ~Kestrune() = default;
  virtual void clearCookies() = 0;
  virtual void clearData() = 0;
  // The first registration wins; outcomes reach it on the main thread.
  virtual void didInitializeWithResult(Success success, Failure failure) = 0;
  // Returns at once; loading and the token validation run on other threads.
  virtual void initialize(const std::string& sdkToken, const KROptions& options) = 0;
  virtual bool isInitialized() = 0;
};

}  // namespace kestrune
