#pragma once

#include <curl/curl.h>

#include <vector>

namespace kestrune::platform {

// Transfer handles of the engine kept for the next request instead of made anew for each: a
// handle's buffers and state are allocated once. Engine thread only.
class UrlSessionHandlePool {
 public:
  struct Handle {
    CURL* easy = nullptr;
    // False for a handle with every option at its default: the taker sets up the options that
    // stay the same for every request. True for one given back with them kept.
    bool setUp = false;
  };

  UrlSessionHandlePool() { spare_.reserve(kKept); }
  ~UrlSessionHandlePool();
  UrlSessionHandlePool(const UrlSessionHandlePool&) = delete;
  UrlSessionHandlePool& operator=(const UrlSessionHandlePool&) = delete;

  // A spare handle, or a new one; easy is nullptr when none can be made.
  Handle take();
  // Takes back a handle no longer in any transfer. With keepSetUp, its options stay as they are,
  // and the next taker sets every option of its own request anew; otherwise (after an exchange
  // that never reached a connection) it is reset to the defaults.
  void give(CURL* easy, bool keepSetUp);
  // Ends a handle whose exchange failed on a connection: libcurl keeps a mark of that exchange
  // (a refused stream) that not even a reset clears.
  void drop(CURL* easy) noexcept { curl_easy_cleanup(easy); }

 private:
  // More than the engine's connection limit per host would rarely be reused at once.
  static constexpr std::size_t kKept = 16;
  std::vector<Handle> spare_;
};

}  // namespace kestrune::platform
