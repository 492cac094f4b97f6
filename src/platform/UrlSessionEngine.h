#pragma once

#include <memory>

namespace kestrune::platform {

class UrlSessionTransfer;

// The one HTTP engine of the process: a libcurl multi handle and the thread that drives it.
// Made on first use and never destroyed, so the thread may still run while the process exits.
class UrlSessionEngine {
 public:
  static UrlSessionEngine& shared();

  UrlSessionEngine(const UrlSessionEngine&) = delete;
  UrlSessionEngine& operator=(const UrlSessionEngine&) = delete;

  // Callable from any thread; the transfer starts on the engine thread.
  void submit(std::unique_ptr<UrlSessionTransfer> transfer);

 private:
  UrlSessionEngine();
  ~UrlSessionEngine() = default;
  // Waits until the engine thread is out of libcurl and OpenSSL and keeps it out.
  static void holdAtExit();
  struct State;
  State* state_;
};

}  // namespace kestrune::platform
