#pragma once

#include <chrono>

#include "core/data/remote/rest/client/HttpResponse.h"
#include "core/utils/coroutinesDispatcher/Suspend.h"
#include "platform/urlSession/UrlSession.h"

namespace kestrune {

// The HTTP client's engine over the platform URL session. The operation completes on the
// dispatcher that started it (on the session's engine thread when none did); connection failures
// and a refused certificate fail with "Exception in http request: " and the session's text, a
// time-out with HttpRequestTimeoutException.
class HttpClientEngine {
 public:
  explicit HttpClientEngine(platform::UrlSession::ServerTrustHandler trustHandler);

  Suspend<HttpResponse> execute(platform::UrlRequest request) const;

 private:
  platform::UrlSession session_;
};

}  // namespace kestrune
