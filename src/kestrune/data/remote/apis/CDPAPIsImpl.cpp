/*
 * Builds each customer-data request as a RequestDescription and hands it to the injected client,
 * which returns the response stream. The URL is the client's base URL, then the caller's path,
 * then a fixed query suffix. ident and track use the server-to-server suffix, and the two info
 * calls use the info suffix. setApiClient must run before any request, or client() throws.
 */
#include "kestrune/data/remote/apis/CDPAPIsImpl.h"

#include <utility>

#include "core/utils/exception/IllegalStateException.h"
#include "core/utils/json/Json.h"
#include "kestrune/data/models/PermissionsSerializer.h"

namespace kestrune {

namespace {

// Both suffixes are appended as they are after url, so a url that already holds a '?' ends up with
// a second one.
constexpr const char* infoQuery = "?out=json&attributes&notifications&permissions";
constexpr const char* s2sQuery = "?s2s=1";

}  // namespace

void CDPAPIsImpl::setApiClient(std::shared_ptr<const InterfaceClient> apiClient) {
  apiClient_ = std::move(apiClient);
}

const InterfaceClient& CDPAPIsImpl::client() const {
  // An empty pointer here means setApiClient was never called or was given null. Both cases throw
  // before a request is built.
  if (!apiClient_) {
    throw IllegalStateException("lateinit property apiClient has not been initialized");
  }
  return *apiClient_;
}

Flow<ResponsePayload> CDPAPIsImpl::ident(std::string url, Parameters queryMap) {
  const auto& apiClient = client();
  // For example, a url of "/ident" gives baseUrl + "/ident?s2s=1".
  RequestDescription request{.method = "GET", .url = apiClient.baseUrl() + url + s2sQuery};
  // Copied in map order, entries with no value included; this method does not filter them.
  request.queryParameters.assign(queryMap.begin(), queryMap.end());
  return apiClient.request<Flow<ResponsePayload>>(std::move(request));
}

Flow<ResponsePayload> CDPAPIsImpl::infoGET(std::string url, std::optional<std::string> cookie) {
  const auto& apiClient = client();
  RequestDescription request{.method = "GET", .url = apiClient.baseUrl() + url + infoQuery};
  if (cookie) request.headers.emplace_back("Cookie", std::move(*cookie));
  return apiClient.request<Flow<ResponsePayload>>(std::move(request));
}

Flow<ResponsePayload> CDPAPIsImpl::infoPOST(std::string url, std::optional<std::string> cookie,
                                            models::Permissions body) {
  const auto& apiClient = client();
  // Same URL as infoGET; only the method, the content type and the body differ.
  RequestDescription request{.method = "POST", .url = apiClient.baseUrl() + url + infoQuery};
  if (cookie) request.headers.emplace_back("Cookie", std::move(*cookie));
  request.headers.emplace_back("Content-Type", "application/json");
  // The body is the record's JSON from the permissions serializer, encoded with a
  // default-constructed Json.
  request.body = Json().encodeToJsonElement(models::Permissions::serializer(), body);
  return apiClient.request<Flow<ResponsePayload>>(std::move(request));
}

Flow<ResponsePayload> CDPAPIsImpl::track(std::string url, std::optional<std::string> cookie,
                                         Parameters fields) {
  const auto& apiClient = client();
  RequestDescription request{.method = "POST", .url = apiClient.baseUrl() + url + s2sQuery};
  // Here Content-Type is added before Cookie, the reverse of the order in infoPOST.
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  if (cookie) request.headers.emplace_back("Cookie", std::move(*cookie));
  // The fields map becomes the form body in its own order, passed whole to FormFields.
  request.body = FormFields(fields.begin(), fields.end());
  return apiClient.request<Flow<ResponsePayload>>(std::move(request));
}

}  // namespace kestrune
