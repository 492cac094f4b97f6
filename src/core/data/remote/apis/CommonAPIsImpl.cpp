#include "core/data/remote/apis/CommonAPIsImpl.h"

#include "core/utils/exception/IllegalStateException.h"

namespace kestrune {

void CommonAPIsImpl::setApiClient(std::shared_ptr<const InterfaceClient> apiClient) {
  apiClient_ = std::move(apiClient);
}

Suspend<Response<std::string>> CommonAPIsImpl::validateSDKToken(
    std::string url, std::optional<std::string> authorization) {
  if (!apiClient_) {
    throw IllegalStateException("lateinit property apiClient has not been initialized");
  }
  RequestDescription request;
  request.method = "GET";
  // Only a lower-case "http" marks a full URL; anything else is a path after the base URL.
  request.url = url.rfind("http", 0) == 0 ? std::move(url) : apiClient_->baseUrl() + url;
  if (authorization) request.headers.emplace_back("Authorization", *authorization);
  return apiClient_->suspendRequest<Response<std::string>>(std::move(request));
}

}  // namespace kestrune
