#include "platform/threads/ForkSafeMutex.h"

#include <new>

#include "platform/threads/ForkHandlers.h"

namespace kestrune::platform {

namespace {

// Used only in forked children. A process whose threads have used it may pass it on held, so from
// its first use on each further child makes it anew.
constinit std::mutex renewing;

}  // namespace

unsigned ForkSafeMutex::threadSince() noexcept {
  thread_local const unsigned since = ForkGate::generation();
  return since;
}

std::mutex& ForkSafeMutex::renewals() {
  static const bool added = [] {
    ForkHandlers::add(ForkHandlers::Slot::locks, {.child = [] { new (&renewing) std::mutex(); }});
    return true;
  }();
  (void)added;
  return renewing;
}

// On the lock's first use in a forked child. The system's lock records its owner by a thread
// number that the forking thread no longer has in the child, so the lock is made anew in place
// (the old one is left as it is) and held again as often as the forking thread held it. A
// thread made in a child may reuse the address of one left behind, hence the owner's
// generation.
void ForkSafeMutex::renewInChild() {
  std::lock_guard catchingUp(renewals());
  const unsigned now = ForkGate::generation();
  if (generation_.load(std::memory_order_relaxed) == now) return;
  const bool mine =
      depth_ > 0 && owner_ == std::this_thread::get_id() && threadSince() <= ownerGeneration_;
  const int heldHere = mine ? depth_ : 0;
  const bool cutShort = depth_ > 0 && !mine;
  new (&mutex_) std::recursive_mutex();
  owner_ = std::thread::id();
  depth_ = 0;
  for (int i = 0; i < heldHere; ++i) {
    mutex_.lock();
    noteLocked();
  }
  if (cutShort && renewed_) renewed_();
  generation_.store(now, std::memory_order_release);
}

}  // namespace kestrune::platform
