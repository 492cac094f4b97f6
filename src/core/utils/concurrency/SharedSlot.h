#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "core/utils/concurrency/PublishedValue.h"
#include "platform/threads/ForkSafeMutex.h"

namespace kestrune {

// A shared pointer read and written from several threads. libstdc++'s atomic<shared_ptr> hides
// its lock in the pointer's low bit, which ThreadSanitizer cannot see, so this takes a mutex.
// The pointer itself is a PublishedValue, whole in a forked child.
template <class T>
class SharedSlot {
 public:
  SharedSlot() = default;
  SharedSlot(const SharedSlot&) = delete;
  SharedSlot& operator=(const SharedSlot&) = delete;

  std::shared_ptr<T> load() const {
    std::lock_guard lock(mutex_);
    const auto* value = value_.get();
    return value ? *value : nullptr;
  }

  void store(std::shared_ptr<T> value) {
    auto fresh = value ? std::make_unique<std::shared_ptr<T>>(std::move(value)) : nullptr;
    std::unique_ptr<std::shared_ptr<T>> old;  // let go of after the lock
    std::lock_guard lock(mutex_);
    old = value_.replace(std::move(fresh));
  }

  // Keeps the first value set: true when this call set it.
  bool setIfEmpty(std::shared_ptr<T> value) {
    auto fresh = value ? std::make_unique<std::shared_ptr<T>>(std::move(value)) : nullptr;
    std::lock_guard lock(mutex_);
    if (value_.get()) return false;
    value_.replace(std::move(fresh));
    return true;
  }

 private:
  mutable platform::ForkSafeMutex mutex_;
  PublishedValue<std::shared_ptr<T>> value_;
};

}  // namespace kestrune
