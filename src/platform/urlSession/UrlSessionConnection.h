#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestrune::platform {

// The connection of an exchange, as the kit tells it from the others and learns what libcurl's
// API does not tell of it.
struct UrlSessionConnection {
  // What the kit learns of one TLS connection that libcurl's API does not tell: made with the
  // connection and shared with the admission's record of it. Engine thread only.
  struct State {
    // The server has sent application data. Its first frame is its HTTP/2 settings, so libcurl
    // has read its stream limit and keeps to it from now on.
    bool settingsRead = false;
    // The streams it takes at once, once libcurl declined one more on it; 0 while unknown.
    std::size_t capacity = 0;
    // It takes no new stream: the server is going away, or refused a stream.
    bool closing = false;
    // The highest stream that the server's GOAWAY says it may have acted on.
    std::optional<std::uint32_t> lastProcessed{};
  };

  // Its two ends name a connection among those open now.
  std::string name;
  bool multiplexes = false;      // HTTP/2, which libcurl speaks wherever TLS agreed on it
  std::shared_ptr<State> state;  // null without TLS

  // Gives the SSL context of a new TLS connection a State, which the context owns and keeps up to
  // date from the records it sees; false when it cannot.
  static bool attach(SSL_CTX* context);
  // The connection of `easy`'s exchange between the two ends, as its TLS connection tells.
  static UrlSessionConnection of(CURL* easy, const char* remoteIp, int remotePort,
                                 const char* localIp, int localPort);
};

}  // namespace kestrune::platform
