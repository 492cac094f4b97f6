/*
 * Runs one GET through the kit's HTTP client. The request starts on the looper dispatcher, and the
 * caller serves the main run loop until a callback sets done.
 */
#include "KitClient.h"

#include <kestrune/platform/MainRunLoop.h>

#include <chrono>
#include <exception>

#include "core/data/remote/rest/client/HttpClient.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/utils/coroutinesDispatcher/IosDispatchers.h"

namespace kestrune::bench {

KitClient::KitClient()
    : client_(std::make_unique<HttpClient>(iOSHttpClientEngine(),
                                           HttpClientSettings{.userAgent = "bench"})) {}

KitClient::~KitClient() = default;

bool KitClient::get(const std::string& url) {
  bool done = false;
  bool ok = false;
  CoroutinesDispatcher::instance().looperDispatcher.dispatch([&] {
    client_->request({.url = url})
        .start(
            [&](const HttpResponse& response) {
              ok = response.statusCode() == 200;
              done = true;
            },
            [&](std::exception_ptr) { done = true; });
  });
  // A failed request and a non-200 answer both end the wait with ok false; the wait gives up after
  // ten seconds.
  return platform::MainRunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(10)) &&
         ok;
}

}  // namespace kestrune::bench
