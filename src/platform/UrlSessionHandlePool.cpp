#include "platform/UrlSessionHandlePool.h"

namespace kestrune::platform {

UrlSessionHandlePool::~UrlSessionHandlePool() {
  for (CURL* easy : spare_) curl_easy_cleanup(easy);
}

CURL* UrlSessionHandlePool::take() {
  if (spare_.empty()) return curl_easy_init();
  CURL* easy = spare_.back();
  spare_.pop_back();
  return easy;
}

void UrlSessionHandlePool::give(CURL* easy) {
  if (!easy) return;
  if (spare_.size() >= kKept) {
    curl_easy_cleanup(easy);
    return;
  }
  // Back to the defaults, so nothing of one request reaches the next; connections stay with the
  // engine's multi handle.
  curl_easy_reset(easy);
  spare_.push_back(easy);  // within the capacity reserved up front, so it never allocates
}

}  // namespace kestrune::platform
