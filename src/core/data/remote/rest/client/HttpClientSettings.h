#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kestrune {

// The fixed settings of the kit's HTTP client.
struct HttpClientSettings {
  // The whole request, redirects included.
  std::chrono::milliseconds requestTimeout{10000};
  std::string userAgent;
  // Receives each trace block; no trace when empty.
  std::function<void(const std::string&)> traceLogger{};
  // Recorded only: the engine exists before the client and keeps its own threads.
  int engineThreadsCount = 4;
  bool pipelining = true;
};

}  // namespace kestrune
