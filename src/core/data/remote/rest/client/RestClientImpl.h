#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "core/data/remote/rest/PlatformType.h"
#include "core/data/remote/rest/client/HttpClient.h"
#include "core/data/remote/rest/client/HttpClientEngine.h"
#include "core/data/remote/rest/client/RestClient.h"
#include "core/utils/logger/Logger.h"

namespace kestrune {

// Owns the kit's HTTP client and interface client, each built once, under its own lock, on
// first use. The HTTP trace is installed only for IOS and goes through the logger's prettyPrint.
class RestClientImpl : public RestClient {
 public:
  static constexpr std::chrono::milliseconds kRequestTimeout{10000};

  RestClientImpl(std::shared_ptr<const HttpClientEngine> engine, std::string userAgent,
                 PlatformType platformType, std::shared_ptr<Logger> logger);

  std::shared_ptr<const InterfaceClient> createClient() override;
  std::shared_ptr<const HttpClient> httpClient();

 private:
  std::shared_ptr<const HttpClientEngine> engine_;
  std::string userAgent_;
  PlatformType platformType_;
  std::shared_ptr<Logger> logger_;
  std::mutex clientLock_;
  std::shared_ptr<const InterfaceClient> client_;
  std::mutex httpClientLock_;
  std::shared_ptr<const HttpClient> httpClient_;
};

}  // namespace kestrune
