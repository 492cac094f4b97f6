/*
 * Builds one HTTP client and one interface client over it on first use, then returns the same
 * objects on every later call. createClient holds its lock while it calls httpClient, which takes
 * the second lock. In this file the two locks are only ever nested in that order.
 */
#include "core/data/remote/rest/client/RestClientImpl.h"

#include "core/data/remote/rest/client/DefaultConverterFactory.h"
#include "core/data/remote/rest/response/responseConverter/FlowResponseConverter.h"
#include "core/data/remote/rest/response/responseConverter/SuspendResponseConverter.h"

namespace kestrune {

RestClientImpl::RestClientImpl(std::shared_ptr<const HttpClientEngine> engine,
                               std::string userAgent, PlatformType platformType,
                               std::shared_ptr<Logger> logger)
    : engine_(std::move(engine)),
      userAgent_(std::move(userAgent)),
      platformType_(platformType),
      logger_(std::move(logger)) {}

std::shared_ptr<const HttpClient> RestClientImpl::httpClient() {
  std::lock_guard lock(httpClientLock_);
  if (!httpClient_) {
    // Every request gets the ten-second whole-request limit from kRequestTimeout.
    HttpClientSettings settings{.requestTimeout = kRequestTimeout, .userAgent = userAgent_};
    // The logger's enabled flag is read only once, here. Enabling or disabling the logger later
    // neither adds nor removes the trace on a client that is already built.
    if (platformType_ == PlatformType::IOS && logger_->enabled()) {
      // The logger bridge: each trace block goes to the kit's logger. It holds the logger itself,
      // as the HTTP client may outlive this object.
      settings.traceLogger = [logger = logger_](const std::string& message) {
        logger->prettyPrint(message);
      };
    }
    httpClient_ = std::make_shared<const HttpClient>(engine_, std::move(settings));
  }
  return httpClient_;
}

std::shared_ptr<const InterfaceClient> RestClientImpl::createClient() {
  std::lock_guard lock(clientLock_);
  if (!client_) {
    // The base URL is left empty because each RequestDescription already carries a complete URL.
    // The order of this list matters: InterfaceClient asks the factories in turn, so the default
    // factory is asked first.
    client_ = std::make_shared<const InterfaceClient>(
        "", httpClient(),
        std::vector<std::shared_ptr<const ConverterFactory>>{
            std::make_shared<const DefaultConverterFactory>(),
            std::make_shared<const SuspendResponseConverter>(),
            std::make_shared<const FlowResponseConverter>()});
  }
  return client_;
}

}  // namespace kestrune
