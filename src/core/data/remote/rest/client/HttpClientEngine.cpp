#include "core/data/remote/rest/client/HttpClientEngine.h"

#include "core/data/remote/rest/client/HttpRequestTimeoutException.h"

namespace kestrune {

HttpClientEngine::HttpClientEngine(platform::UrlSession::ServerTrustHandler trustHandler)
    : session_(std::move(trustHandler)) {}

Suspend<HttpResponse> HttpClientEngine::execute(platform::UrlRequest request) const {
  using Resume = Suspend<HttpResponse>::Resume;
  using Fail = Suspend<HttpResponse>::Fail;
  return Suspend<HttpResponse>([session = session_,
                                request = std::make_shared<const platform::UrlRequest>(
                                    std::move(request))](Resume resume, Fail fail) {
    // The engine thread hands over plain values; failures are raised only here, on the thread
    // that started the request, so no exception object is shared between threads.
    auto complete = [resume = std::move(resume), fail = std::move(fail),
                     request](platform::UrlSession::Result result) {
      if (auto* answer = std::get_if<platform::UrlResponse>(&result)) {
        resume(HttpResponse(answer->statusCode, std::move(answer->reason),
                            std::move(answer->headers), std::move(answer->body),
                            std::move(answer->method), std::move(answer->url)));
        return;
      }
      const auto& error = std::get<platform::UrlSessionError>(result);
      if (error.code == platform::UrlSessionError::Code::timedOut) {
        fail(std::make_exception_ptr(HttpRequestTimeoutException(request->url, request->timeout)));
      } else {
        fail(std::make_exception_ptr(Exception("Exception in http request: " + error.message)));
      }
    };
    Dispatcher* caller = Dispatcher::current();
    // The session calls this once, so the callbacks move on instead of being copied.
    session.send(request, [caller, complete = std::move(complete)](
                              platform::UrlSession::Result result) mutable {
      if (caller == nullptr) {
        complete(std::move(result));
        return;
      }
      caller->dispatch([complete = std::move(complete), result = std::move(result)]() mutable {
        complete(std::move(result));
      });
    });
  });
}

}  // namespace kestrune
