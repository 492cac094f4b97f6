/*
 * Holds the shared components one initialization works with, handed over together at construction.
 * Every member is a const shared pointer, so no single one can be swapped afterwards.
 * InternalInitializerImpl reads cookies and localStorage for clearing, commonAPIs for the token
 * request, sdkConfigs to keep the answered configuration and logger for reports.
 */
#pragma once

#include <memory>

#include "core/data/local/cookies/Cookies.h"
#include "core/data/local/localStorage/BaseLocalStorage.h"
#include "core/data/local/sdkConfigs/SDKConfigs.h"
#include "core/data/remote/apis/CommonAPIs.h"
#include "core/utils/logger/Logger.h"

namespace kestrune {

// The components the initializer works with.
class BaseInitializerComponents {
 public:
  BaseInitializerComponents(std::shared_ptr<SDKConfigs> sdkConfigs,
                            std::shared_ptr<Cookies> cookies,
                            std::shared_ptr<CommonAPIs> commonAPIs, std::shared_ptr<Logger> logger,
                            std::shared_ptr<BaseLocalStorage> localStorage)
      : sdkConfigs(std::move(sdkConfigs)),
        cookies(std::move(cookies)),
        commonAPIs(std::move(commonAPIs)),
        logger(std::move(logger)),
        localStorage(std::move(localStorage)) {}
  virtual ~BaseInitializerComponents() = default;

  const std::shared_ptr<SDKConfigs> sdkConfigs;
  const std::shared_ptr<Cookies> cookies;
  const std::shared_ptr<CommonAPIs> commonAPIs;
  const std::shared_ptr<Logger> logger;
  // The stored customer data.
  const std::shared_ptr<BaseLocalStorage> localStorage;
};

}  // namespace kestrune
