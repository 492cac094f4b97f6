#include "core/utils/HostCallback.h"

#include "core/utils/ErrorBoundary.h"

namespace kestrune {

const char* const HostCallback::unreceivedLine =
    "Kestrune: a host callback threw where no host frame can receive the failure; the program "
    "will be terminated.";
const char* const HostCallback::secondFailureLine =
    "Kestrune: a host callback threw while an earlier callback's failure still waits for the same "
    "host frame; the program will be terminated.";

namespace {

thread_local int openFrames = 0;
// Thrown by a callback inside the innermost open frame; waits for that frame to end.
thread_local std::exception_ptr pending;

}  // namespace

void HostCallback::hostFrame(const std::function<void()>& body) {
  ++openFrames;
  std::exception_ptr outer = std::exchange(pending, nullptr);
  try {
    body();
  } catch (...) {
    // The kit's own failure leaves first; a host failure of this frame has no later frame.
    --openFrames;
    pending = std::move(outer);
    throw;
  }
  --openFrames;
  if (std::exception_ptr failure = std::exchange(pending, std::move(outer))) {
    std::rethrow_exception(failure);
  }
}

void HostCallback::run(const std::function<void()>& callback) {
  try {
    callback();
  } catch (...) {
    if (openFrames == 0) ErrorBoundary::endProcess(unreceivedLine, std::current_exception());
    if (pending) ErrorBoundary::endProcess(secondFailureLine, std::current_exception());
    pending = std::current_exception();
  }
}

}  // namespace kestrune
