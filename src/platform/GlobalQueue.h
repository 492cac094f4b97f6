#pragma once

#include <functional>

namespace kestrune::platform {

// The background pool: a few worker threads, started on first use, that run posted tasks in any
// order and possibly several at once.
class GlobalQueue {
 public:
  using Task = std::function<void()>;

  // Made on first use and never destroyed, so workers may keep running while the process exits.
  static GlobalQueue& shared();

  GlobalQueue(const GlobalQueue&) = delete;
  GlobalQueue& operator=(const GlobalQueue&) = delete;

  // Callable from any thread; never runs the task inline.
  void post(Task task);

  // True on one of the pool's worker threads.
  static bool isWorkerThread() noexcept;

 private:
  GlobalQueue();
  ~GlobalQueue() = default;
  struct State;
  State* state_;
};

}  // namespace kestrune::platform
