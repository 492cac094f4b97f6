#include "platform/GlobalQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrune::platform {

struct GlobalQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> tasks;
};

namespace {

thread_local bool onWorker = false;

}  // namespace

GlobalQueue& GlobalQueue::shared() {
  static GlobalQueue* queue = new GlobalQueue();
  return *queue;
}

GlobalQueue::GlobalQueue() : state_(new State()) {
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2U, 4U);
  for (unsigned i = 0; i < workers; ++i) {
    // Detached on purpose: the pool lives as long as the process and must not hold up its exit.
    std::thread([state = state_] {
      onWorker = true;
      for (;;) {
        Task task;
        {
          std::unique_lock lock(state->mutex);
          state->wake.wait(lock, [state] { return !state->tasks.empty(); });
          task = std::move(state->tasks.front());
          state->tasks.pop_front();
        }
        task();  // a failure escaping a pool task has nobody to report to and ends the process
      }
    }).detach();
  }
}

void GlobalQueue::post(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

bool GlobalQueue::isWorkerThread() noexcept { return onWorker; }

}  // namespace kestrune::platform
