#pragma once

#include <curl/curl.h>

#include <vector>

namespace kestrune::platform {

// Transfer handles of the engine kept for the next request instead of made anew for each: a
// handle's buffers and state are allocated once. Engine thread only.
class UrlSessionHandlePool {
 public:
  UrlSessionHandlePool() { spare_.reserve(kKept); }
  ~UrlSessionHandlePool();
  UrlSessionHandlePool(const UrlSessionHandlePool&) = delete;
  UrlSessionHandlePool& operator=(const UrlSessionHandlePool&) = delete;

  // A handle with every option at its default; nullptr when none can be made.
  CURL* take();
  // Takes back a handle no longer in any transfer.
  void give(CURL* easy);

 private:
  // More than the engine's connection limit per host would rarely be reused at once.
  static constexpr std::size_t kKept = 16;
  std::vector<CURL*> spare_;
};

}  // namespace kestrune::platform
