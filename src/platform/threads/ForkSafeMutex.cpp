#include "platform/threads/ForkSafeMutex.h"

#include <new>

namespace kestrune::platform {

// On the lock's first use in a forked child. The system's lock records its owner by a thread
// number that the forking thread no longer has in the child, so the lock is made anew in place
// (the old one is left as it is) and held again as often as the forking thread held it. A
// thread made in a child may reuse the address of one left behind, hence the owner's
// generation.
void ForkSafeMutex::renewInChild() {
  std::lock_guard renewing(ForkGate::renewals());
  const unsigned now = ForkGate::generation();
  if (generation_.load(std::memory_order_relaxed) == now) return;
  const bool mine = depth_ > 0 && owner_ == std::this_thread::get_id() &&
                    ForkGate::threadSince() <= ownerGeneration_;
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
