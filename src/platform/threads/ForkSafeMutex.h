#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/threads/ForkGate.h"

namespace kestrune::platform {

// A recursive mutex that a forked child finds usable, whatever the parent's other threads were
// doing with it at the fork; its sections pass the ForkGate (the rules: ForkHandlers.h). In a
// child whose copy a thread left behind held, `renewed` runs on the lock's first use: it must
// leave what the lock guards fit to use or make its use fail clearly, as the section cut short
// may have left it half changed. A lock without `renewed` must guard state that no cut can leave
// half changed (a change published by one pointer store, say).
class ForkSafeMutex {
 public:
  ForkSafeMutex() = default;
  explicit ForkSafeMutex(std::function<void()> renewed) : renewed_(std::move(renewed)) {}

  ForkSafeMutex(const ForkSafeMutex&) = delete;
  ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

  void lock() {
    ForkGate::enter();
    catchUp();
    mutex_.lock();
    noteLocked();
  }
  bool try_lock() {
    ForkGate::enter();
    catchUp();
    if (!mutex_.try_lock()) {
      ForkGate::leave();
      return false;
    }
    noteLocked();
    return true;
  }
  void unlock() {
    catchUp();
    if (--depth_ == 0) owner_ = std::thread::id();
    mutex_.unlock();
    ForkGate::leave();
  }

 private:
  void catchUp() {
    if (generation_.load(std::memory_order_acquire) != ForkGate::generation()) renewInChild();
  }
  void noteLocked() {
    if (depth_++ == 0) {
      (void)threadSince();
      owner_ = std::this_thread::get_id();
      ownerGeneration_ = ForkGate::generation();
    }
  }
  void renewInChild();
  // Since which generation the calling thread has taken these locks: a thread made in a child
  // never held a lock of its parent's, whatever its thread number.
  static unsigned threadSince() noexcept;
  // Serialises catching up with a fork in the child.
  static std::mutex& renewals();

  std::recursive_mutex mutex_;
  // Kept beside the system's own record of the owner, which a forked child no longer matches.
  std::thread::id owner_;
  unsigned ownerGeneration_ = 0;
  int depth_ = 0;
  // The process (counted in forks) whose copy of the lock this is.
  std::atomic<unsigned> generation_{ForkGate::generation()};
  const std::function<void()> renewed_;
};

}  // namespace kestrune::platform
