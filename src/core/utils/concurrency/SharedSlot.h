#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/threads/ForkSafeMutex.h"

namespace kestrune {

// A shared pointer read and written from several threads. libstdc++'s atomic<shared_ptr> hides
// its lock in the pointer's low bit, which ThreadSanitizer cannot see, so this takes a mutex.
// The pointer is kept on the heap and replaced by one store, so that a forked child whose copy
// of a change another thread cut short finds the old value or the new one, whole.
template <class T>
class SharedSlot {
 public:
  SharedSlot() = default;
  SharedSlot(const SharedSlot&) = delete;
  SharedSlot& operator=(const SharedSlot&) = delete;
  ~SharedSlot() { delete value_.load(); }

  std::shared_ptr<T> load() const {
    std::lock_guard lock(mutex_);
    const auto* value = value_.load(std::memory_order_relaxed);
    return value ? *value : nullptr;
  }

  void store(std::shared_ptr<T> value) {
    auto* fresh = value ? new std::shared_ptr<T>(std::move(value)) : nullptr;
    std::unique_ptr<std::shared_ptr<T>> old;  // let go of after the lock
    std::lock_guard lock(mutex_);
    old.reset(value_.exchange(fresh, std::memory_order_release));
  }

  // Keeps the first value set: true when this call set it.
  bool setIfEmpty(std::shared_ptr<T> value) {
    auto fresh = value ? std::make_unique<std::shared_ptr<T>>(std::move(value)) : nullptr;
    std::lock_guard lock(mutex_);
    if (value_.load(std::memory_order_relaxed)) return false;
    value_.store(fresh.release(), std::memory_order_release);
    return true;
  }

 private:
  mutable platform::ForkSafeMutex mutex_;
  std::atomic<std::shared_ptr<T>*> value_{nullptr};
};

}  // namespace kestrune
