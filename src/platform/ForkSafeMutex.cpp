#include "platform/ForkSafeMutex.h"

#include <pthread.h>

#include <new>
#include <utility>

namespace kestrune::platform {

// Every lock of the process, linked through the locks themselves so that joining takes no memory.
struct ForkSafeMutex::Registry {
  std::mutex mutex;
  ForkSafeMutex* first = nullptr;
};

ForkSafeMutex::Registry& ForkSafeMutex::registry() {
  // Never destroyed: locks of objects that outlive static destruction leave it last.
  static Registry* const made = [] {
    ::pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild);
    return new Registry();
  }();
  return *made;
}

// The handlers are registered when the library loads (registeredAtLoad), before the engine's and
// the keychain's, which are registered on their first use. Prepare handlers run in reverse order,
// so this one waits for the held locks only once the engine thread sleeps and no keychain call is
// in progress; no section of a held lock waits on either.
void ForkSafeMutex::beforeFork() {
  Registry& all = registry();
  all.mutex.lock();
  // As std::lock does: it waits for one lock at a time and holds none of the others meanwhile.
  ForkSafeMutex* waitedFor = nullptr;
  for (;;) {
    if (waitedFor) waitedFor->lock();
    ForkSafeMutex* busy = nullptr;
    for (ForkSafeMutex* each = all.first; each && !busy; each = each->next_) {
      if (each == waitedFor || !each->heldAcrossFork()) continue;
      if (!each->try_lock()) busy = each;
    }
    if (!busy) return;
    for (ForkSafeMutex* each = all.first; each != busy; each = each->next_) {
      if (each != waitedFor && each->heldAcrossFork()) each->unlock();
    }
    if (waitedFor) waitedFor->unlock();
    waitedFor = busy;
  }
}

void ForkSafeMutex::afterForkInParent() {
  Registry& all = registry();
  for (ForkSafeMutex* each = all.first; each; each = each->next_) {
    if (each->heldAcrossFork()) each->unlock();
  }
  all.mutex.unlock();
}

void ForkSafeMutex::afterForkInChild() {
  Registry& all = registry();
  for (ForkSafeMutex* each = all.first; each; each = each->next_) {
    each->renewInChild();
    if (each->heldAcrossFork()) each->unlock();  // the hold taken for the fork
  }
  all.mutex.unlock();
}

// The system's lock records its owner by a thread number that the forking thread no longer has
// in the child, so every lock is made anew in place (the old one is left as it is), held again as
// often as the forking thread held it. A lock that a thread which did not come along held has the
// section it cut short undone by `renewed`.
void ForkSafeMutex::renewInChild() {
  const bool mine = owner_ == std::this_thread::get_id();
  const int heldHere = mine ? depth_ : 0;
  const bool cutShort = depth_ > 0 && !mine;
  new (&mutex_) std::recursive_mutex();
  owner_ = std::thread::id();
  depth_ = 0;
  for (int i = 0; i < heldHere; ++i) lock();
  if (cutShort && renewed_) renewed_();
}

const bool ForkSafeMutex::registeredAtLoad = (registry(), true);

ForkSafeMutex::ForkSafeMutex() : ForkSafeMutex(nullptr) {}

ForkSafeMutex::ForkSafeMutex(std::function<void()> renewed) : renewed_(std::move(renewed)) {
  Registry& all = registry();
  std::lock_guard lock(all.mutex);
  next_ = all.first;
  if (next_) next_->previous_ = this;
  all.first = this;
}

ForkSafeMutex::~ForkSafeMutex() {
  Registry& all = registry();
  std::lock_guard lock(all.mutex);
  if (previous_) {
    previous_->next_ = next_;
  } else {
    all.first = next_;
  }
  if (next_) next_->previous_ = previous_;
}

}  // namespace kestrune::platform
