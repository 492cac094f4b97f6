#pragma once

#include <optional>
#include <string>

#include "core/data/remote/rest/response/wrappers/Response.h"
#include "core/utils/coroutinesDispatcher/Suspend.h"

namespace kestrune {

// The token-validation endpoint, the one call made before the kit has a server configuration.
class CommonAPIs {
 public:
  virtual ~CommonAPIs() = default;
  // Completes with the answer as a Response (an error status is a Failure, not a throw); fails
  // only when no answer arrives at all.
  virtual Suspend<Response<std::string>> validateSDKToken(
      std::string url, std::optional<std::string> authorization) = 0;
};

}  // namespace kestrune
