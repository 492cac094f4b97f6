#pragma once

#include <memory>

#include "core/data/remote/rest/client/InterfaceClient.h"
#include "kestrune/data/remote/apis/CDPAPIs.h"

namespace kestrune {

// The customer-data requests on the shared interface client. The APIs provider sets the client
// right after making the object.
class CDPAPIsImpl : public CDPAPIs {
 public:
  Flow<ResponsePayload> ident(std::string url, Parameters queryMap) override;
  Flow<ResponsePayload> infoGET(std::string url, std::optional<std::string> cookie) override;
  Flow<ResponsePayload> infoPOST(std::string url, std::optional<std::string> cookie,
                                 models::Permissions body) override;
  Flow<ResponsePayload> track(std::string url, std::optional<std::string> cookie,
                              Parameters fields) override;

  void setApiClient(std::shared_ptr<const InterfaceClient> apiClient);
  const std::shared_ptr<const InterfaceClient>& apiClient() const noexcept { return apiClient_; }

 private:
  const InterfaceClient& client() const;

  std::shared_ptr<const InterfaceClient> apiClient_;
};

}  // namespace kestrune
