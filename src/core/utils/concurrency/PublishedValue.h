#pragma once

#include <atomic>
#include <memory>

namespace kestrune {

// A value on the heap that its owner replaces whole by one pointer store, so that a forked child
// whose copy of a change another thread cut short finds the old value or the new one, whole. The
// owner serialises replacements and the reads that race them with a lock of its own.
template <class T>
class PublishedValue {
 public:
  PublishedValue() = default;
  explicit PublishedValue(std::unique_ptr<T> first) : value_(first.release()) {}
  PublishedValue(const PublishedValue&) = delete;
  PublishedValue& operator=(const PublishedValue&) = delete;
  ~PublishedValue() { delete value_.load(std::memory_order_acquire); }

  // Null while nothing is set.
  T* get() const noexcept { return value_.load(std::memory_order_acquire); }

  // Hands back the value replaced, for the owner to let go of after its lock when destroying it
  // may take locks of its own.
  std::unique_ptr<T> replace(std::unique_ptr<T> fresh) noexcept {
    return std::unique_ptr<T>(value_.exchange(fresh.release(), std::memory_order_acq_rel));
  }

 private:
  std::atomic<T*> value_{nullptr};
};

}  // namespace kestrune
