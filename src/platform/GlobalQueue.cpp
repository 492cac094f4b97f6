#include "platform/GlobalQueue.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrune::platform {

struct GlobalQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> tasks;
  // Set in a forked child: the pool's workers did not come along, and its tasks are the parent's.
  std::atomic<bool> abandoned{false};

  void startWorkers();
};

namespace {

thread_local bool onWorker = false;

GlobalQueue* instance = nullptr;  // for the fork handler, which must not wait on shared()

}  // namespace

void GlobalQueue::State::startWorkers() {
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2U, 4U);
  for (unsigned i = 0; i < workers; ++i) {
    // Detached on purpose: the pool lives as long as the process and must not hold up its exit.
    std::thread([this] {
      onWorker = true;
      // A worker that forked goes on in the child only until its task returns.
      while (!abandoned.load()) {
        Task task;
        {
          std::unique_lock lock(mutex);
          wake.wait(lock, [this] { return !tasks.empty(); });
          task = std::move(tasks.front());
          tasks.pop_front();
        }
        task();  // a failure escaping a pool task has nobody to report to and ends the process
      }
    }).detach();
  }
}

GlobalQueue& GlobalQueue::shared() {
  static GlobalQueue* queue = new GlobalQueue();
  return *queue;
}

GlobalQueue::GlobalQueue() {
  instance = this;
  // Work queued or running at a fork stays with the parent; the child's own work gets a pool of
  // its own. The old state is left as it is: its lock may have been held by a thread that did
  // not come along.
  ::pthread_atfork(nullptr, nullptr, [] {
    onWorker = false;
    if (State* old = instance->state_.exchange(nullptr)) old->abandoned.store(true);
  });
}

GlobalQueue::State& GlobalQueue::state() {
  if (State* state = state_.load(std::memory_order_acquire)) return *state;
  auto* fresh = new State();
  State* expected = nullptr;
  if (!state_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
    delete fresh;
    return *expected;
  }
  fresh->startWorkers();
  return *fresh;
}

void GlobalQueue::post(Task task) {
  State& state = this->state();
  {
    std::lock_guard lock(state.mutex);
    state.tasks.push_back(std::move(task));
  }
  state.wake.notify_one();
}

bool GlobalQueue::isWorkerThread() noexcept { return onWorker; }

}  // namespace kestrune::platform
