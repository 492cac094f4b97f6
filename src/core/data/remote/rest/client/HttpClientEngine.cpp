#include "core/data/remote/rest/client/HttpClientEngine.h"

#include "core/data/remote/rest/client/HttpRequestTimeoutException.h"

namespace kestrune {

HttpClientEngine::HttpClientEngine(platform::UrlSession::ServerTrustHandler trustHandler)
    : session_(std::move(trustHandler)) {}

Suspend<HttpResponse> HttpClientEngine::execute(platform::UrlRequest request) const {
  return Suspend<HttpResponse>(
      [session = session_, request = std::move(request)](Suspend<HttpResponse>::Resume resume,
                                                         Suspend<HttpResponse>::Fail fail) {
        const std::string url = request.url;
        const auto timeout = request.timeout;
        session.send(request, [resume, fail, url, timeout](platform::UrlSession::Result result) {
          if (auto* answer = std::get_if<platform::UrlResponse>(&result)) {
            resume(HttpResponse(answer->statusCode, std::move(answer->reason),
                                std::move(answer->headers), std::move(answer->body),
                                std::move(answer->method), std::move(answer->url)));
            return;
          }
          const auto& error = std::get<platform::UrlSessionError>(result);
          if (error.code == platform::UrlSessionError::Code::timedOut) {
            fail(std::make_exception_ptr(HttpRequestTimeoutException(url, timeout)));
          } else {
            fail(std::make_exception_ptr(Exception("Exception in http request: " + error.message)));
          }
        });
      });
}

}  // namespace kestrune
