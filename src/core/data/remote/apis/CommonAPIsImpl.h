#pragma once

#include <memory>

#include "core/data/remote/apis/CommonAPIs.h"
#include "core/data/remote/rest/client/InterfaceClient.h"

namespace kestrune {

// The token-validation request on the shared interface client. The APIs provider sets the client
// right after making the object.
class CommonAPIsImpl : public CommonAPIs {
 public:
  Suspend<Response<std::string>> validateSDKToken(
      std::string url, std::optional<std::string> authorization) override;

  void setApiClient(std::shared_ptr<const InterfaceClient> apiClient);
  const std::shared_ptr<const InterfaceClient>& apiClient() const noexcept { return apiClient_; }

 private:
  std::shared_ptr<const InterfaceClient> apiClient_;
};

}  // namespace kestrune
