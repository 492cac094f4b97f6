#include "core/data/remote/rest/client/HttpClientEngine.h"

#include "core/data/remote/rest/client/HttpRequestTimeoutException.h"

namespace kestrune {

HttpClientEngine::HttpClientEngine(platform::UrlSession::ServerTrustHandler trustHandler)
    : session_(std::move(trustHandler)) {}

Suspend<HttpResponse> HttpClientEngine::execute(platform::UrlRequest request) const {
  using Resume = Suspend<HttpResponse>::Resume;
  using Fail = Suspend<HttpResponse>::Fail;
  return Suspend<HttpResponse>(
      [session = session_, request = std::make_shared<const platform::UrlRequest>(
                               std::move(request))](Resume resume, Fail fail) {
        // The engine thread hands over plain values; failures are raised only here, on the thread
        // that started the request, so no exception object is shared between threads.
        auto complete = [resume, fail, url = request->url,
                         timeout = request->timeout](platform::UrlSession::Result result) {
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
        };
        Dispatcher* caller = Dispatcher::current();
        session.send(request, [caller, complete](platform::UrlSession::Result result) {
          if (caller == nullptr) {
            complete(std::move(result));
            return;
          }
          caller->dispatch(
              [complete, result = std::move(result)]() mutable { complete(std::move(result)); });
        });
      });
}

}  // namespace kestrune
