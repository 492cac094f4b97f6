#include "platform/urlSession/UrlSession.h"

#include <atomic>

#include "platform/threads/GlobalQueue.h"
#include "platform/urlSession/UrlSessionEngine.h"
#include "platform/urlSession/UrlSessionTransfer.h"
#include "platform/urlSession/UrlSessionTrustStore.h"

namespace kestrune::platform {

namespace {

std::shared_ptr<const UrlSession::Trust> trustOf(UrlSession::ServerTrustHandler handler) {
  static std::atomic<std::uint64_t> sessions{0};
  const std::uint64_t identity = handler ? ++sessions : 0;
  return std::make_shared<const UrlSession::Trust>(UrlSession::Trust{std::move(handler), identity});
}

}  // namespace

UrlSession::UrlSession(ServerTrustHandler trustHandler) : trust_(trustOf(std::move(trustHandler))) {
  // Starts the engine with the session, so that it is ready by the session's first request.
  UrlSessionEngine::shared();
}

void UrlSession::prepare() {
  GlobalQueue::shared().post([] {
    try {
      // The engine itself starts with the first session, on the caller's side, while this parses.
      UrlSessionEngine::setUpProcess();
      UrlSessionTrustStore::shared().parseHere();
    } catch (...) {
      // The first request starts it again and reports the failure.
    }
  });
}

void UrlSession::send(UrlRequest request, Completion completion) const {
  send(std::make_shared<const UrlRequest>(std::move(request)), std::move(completion));
}

void UrlSession::send(std::shared_ptr<const UrlRequest> request, Completion completion) const {
  UrlSessionEngine::shared().submit(
      std::make_unique<UrlSessionTransfer>(std::move(request), std::move(completion), trust_));
}

}  // namespace kestrune::platform
