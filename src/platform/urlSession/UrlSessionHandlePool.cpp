#include "platform/urlSession/UrlSessionHandlePool.h"

namespace kestrune::platform {

UrlSessionHandlePool::~UrlSessionHandlePool() {
  for (const Handle& handle : spare_) curl_easy_cleanup(handle.easy);
}

UrlSessionHandlePool::Handle UrlSessionHandlePool::take() {
  if (spare_.empty()) return {curl_easy_init(), false};
  const Handle handle = spare_.back();
  spare_.pop_back();
  return handle;
}

void UrlSessionHandlePool::give(CURL* easy, bool keepSetUp) {
  if (!easy) return;
  if (spare_.size() >= kKept) {
    curl_easy_cleanup(easy);
    return;
  }
  if (keepSetUp) {
    // Points into the transfer that is ending; nothing may write there any more.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  } else {
    // Connections stay with the engine's multi handle.
    curl_easy_reset(easy);
  }
  spare_.push_back({easy, keepSetUp});  // within the capacity reserved up front: never allocates
}

}  // namespace kestrune::platform
