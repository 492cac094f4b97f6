#pragma once

#include <memory>

namespace kestrune::platform {

class UrlSessionTransfer;

// The one HTTP engine of the process: a libcurl multi handle and the thread that drives it.
// Made on first use and never destroyed, so the thread may still run while the process exits.
// Transfers beyond the connections allowed wait in the order they were made (UrlSessionAdmission).
// A forked child starts an engine of its own on first use; transfers submitted before the fork
// are the parent's, and the child neither sends nor answers them.
class UrlSessionEngine {
 public:
  static UrlSessionEngine& shared();
  // Sets libcurl and OpenSSL up for the process, as shared() does first; once.
  static void setUpProcess();

  UrlSessionEngine(const UrlSessionEngine&) = delete;
  UrlSessionEngine& operator=(const UrlSessionEngine&) = delete;

  // Callable from any thread; the transfer starts on the engine thread.
  void submit(std::unique_ptr<UrlSessionTransfer> transfer);

 private:
  UrlSessionEngine();
  ~UrlSessionEngine() = default;
  // Waits until the engine thread is out of libcurl and OpenSSL and keeps it out.
  static void holdAtExit();
  static void afterForkInChild();
  static void setUpProcessHeld();
  struct State;
  State* state_;
};

}  // namespace kestrune::platform
