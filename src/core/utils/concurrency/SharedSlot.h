#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "platform/ForkSafeMutex.h"

namespace kestrune {

// A shared pointer read and written from several threads. libstdc++'s atomic<shared_ptr> hides
// its lock in the pointer's low bit, which ThreadSanitizer cannot see, so this takes a mutex, one
// that a fork waits for.
template <class T>
class SharedSlot {
 public:
  std::shared_ptr<T> load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void store(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_.swap(value);
  }

  // Keeps the first value set: true when this call set it.
  bool setIfEmpty(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }

 private:
  mutable platform::ForkSafeMutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace kestrune
