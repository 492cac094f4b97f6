#include "platform/UrlSession.h"

#include "platform/GlobalQueue.h"
#include "platform/UrlSessionEngine.h"
#include "platform/UrlSessionTransfer.h"

namespace kestrune::platform {

UrlSession::UrlSession(ServerTrustHandler trustHandler)
    : trustHandler_(std::make_shared<const ServerTrustHandler>(std::move(trustHandler))) {
  // Starts the engine with the session, so that it is ready by the session's first request.
  UrlSessionEngine::shared();
}

void UrlSession::prepare() {
  GlobalQueue::shared().post([] {
    try {
      UrlSessionEngine::shared();
    } catch (...) {
      // The first request starts it again and reports the failure.
    }
  });
}

void UrlSession::send(UrlRequest request, Completion completion) const {
  send(std::make_shared<const UrlRequest>(std::move(request)), std::move(completion));
}

void UrlSession::send(std::shared_ptr<const UrlRequest> request, Completion completion) const {
  UrlSessionEngine::shared().submit(std::make_unique<UrlSessionTransfer>(
      std::move(request), std::move(completion), trustHandler_));
}

}  // namespace kestrune::platform
