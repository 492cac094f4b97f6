#pragma once

#include <memory>

#include "core/data/remote/rest/client/HttpClientEngine.h"
#include "core/data/remote/rest/client/HttpClientSettings.h"
#include "core/data/remote/rest/client/HttpRequestData.h"
#include "core/data/remote/rest/client/HttpResponse.h"
#include "core/utils/coroutinesDispatcher/Suspend.h"

namespace kestrune {

// The HTTP client: adds "Accept" "application/json", "Accept-Charset" "UTF-8" and the
// User-Agent to every request, writes JSON and form bodies, limits the whole request to the
// time-out and writes the trace. An error status is an answer like any other. The answer comes
// back to the dispatcher that started the request.
class HttpClient {
 public:
  HttpClient(std::shared_ptr<const HttpClientEngine> engine, HttpClientSettings settings);

  Suspend<HttpResponse> request(HttpRequestData request) const;
  const HttpClientSettings& settings() const noexcept { return settings_; }

 private:
  std::shared_ptr<const HttpClientEngine> engine_;
  HttpClientSettings settings_;
};

}  // namespace kestrune
