#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace kestrune::platform {

// A recursive mutex that a forked child finds free, whatever the parent's other threads were doing
// with it at the fork. It comes in two kinds:
//
// - Held across the fork (the default): the fork waits until no other thread is inside the lock,
//   takes it and gives it back in both processes, so the child's copy of what it guards is whole.
//   Only for short sections that wait on nothing but other locks of this kind, never call host
//   code and never make or destroy a ForkSafeMutex; the fork takes these the way std::lock does,
//   so the order in which sections nest them does not matter.
// - Renewed in the child: for sections that may wait on something else (the keychain, say), which
//   the fork may hold already. The fork does not wait; when a thread that did not come along held
//   the lock, the child finds it free all the same and runs `renewed`, which must drop what the
//   section cut short may have left half changed.
//
// A lock the forking thread itself holds stays held by it in the child.
class ForkSafeMutex {
 public:
  ForkSafeMutex();
  explicit ForkSafeMutex(std::function<void()> renewed);
  ~ForkSafeMutex();

  ForkSafeMutex(const ForkSafeMutex&) = delete;
  ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

  void lock() {
    mutex_.lock();
    noteLocked();
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    noteLocked();
    return true;
  }
  void unlock() {
    if (--depth_ == 0) owner_ = std::thread::id();
    mutex_.unlock();
  }

 private:
  struct Registry;
  static Registry& registry();
  static const bool registeredAtLoad;
  static void beforeFork();
  static void afterForkInParent();
  static void afterForkInChild();
  bool heldAcrossFork() const noexcept { return !renewed_; }
  void noteLocked() {
    if (depth_++ == 0) owner_ = std::this_thread::get_id();
  }
  void renewInChild();

  std::recursive_mutex mutex_;
  // Kept beside the system's own record of the owner, which a forked child no longer matches.
  std::thread::id owner_;
  int depth_ = 0;
  const std::function<void()> renewed_;  // empty for a lock held across the fork
  ForkSafeMutex* previous_ = nullptr;
  ForkSafeMutex* next_ = nullptr;
};

}  // namespace kestrune::platform
