#pragma once

#include <atomic>
#include <functional>

namespace kestrune::platform {

// The background pool: a few worker threads, each started when a task finds none idle, that run
// posted tasks in any order and possibly several at once. A forked child starts a pool of its own
// on first use; tasks queued or running in the parent at the fork are the parent's and do not run
// in the child.
class GlobalQueue {
 public:
  using Task = std::function<void()>;

  // Made on first use and never destroyed, so workers may keep running while the process exits.
  static GlobalQueue& shared();

  GlobalQueue(const GlobalQueue&) = delete;
  GlobalQueue& operator=(const GlobalQueue&) = delete;

  // Callable from any thread; never runs the task inline. Throws only where no worker could be
  // started at all, and then the task is not queued.
  void post(Task task);

  // True on one of the pool's worker threads.
  static bool isWorkerThread() noexcept;

 private:
  GlobalQueue();
  ~GlobalQueue() = default;
  struct State;
  // This process's pool, made on first use.
  State& state();
  std::atomic<State*> state_{nullptr};
};

}  // namespace kestrune::platform
