#include "platform/threads/GlobalQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/threads/ForkHandlers.h"

namespace kestrune::platform {

struct GlobalQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> tasks;
  unsigned workers = 0;  // started
  unsigned idle = 0;     // waiting for a task
  // Set in a forked child: the pool's workers did not come along, and its tasks are the parent's.
  std::atomic<bool> abandoned{false};

  void work();
};

namespace {

thread_local bool onWorker = false;

GlobalQueue* instance = nullptr;  // for the fork handler, which must not wait on shared()

unsigned maximumWorkers() {
  static const unsigned most = std::clamp(std::thread::hardware_concurrency(), 2U, 4U);
  return most;
}

}  // namespace

void GlobalQueue::State::work() {
  onWorker = true;
  // A worker that forked goes on in the child only until its task returns.
  while (!abandoned.load()) {
    Task task;
    {
      std::unique_lock lock(mutex);
      ++idle;
      wake.wait(lock, [this] { return !tasks.empty(); });
      --idle;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();  // a failure escaping a pool task has nobody to report to and ends the process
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
  constexpr auto inChild = [] {
    onWorker = false;
    if (State* old = instance->state_.exchange(nullptr)) old->abandoned.store(true);
  };
  ForkHandlers::add(ForkHandlers::Slot::pool, {.child = inChild});
}

GlobalQueue::State& GlobalQueue::state() {
  if (State* state = state_.load(std::memory_order_acquire)) return *state;
  auto* fresh = new State();
  State* expected = nullptr;
  if (!state_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
    delete fresh;
    return *expected;
  }
  return *fresh;
}

void GlobalQueue::post(Task task) {
  State& state = this->state();
  std::unique_lock lock(state.mutex);
  // Workers start as tasks find none idle: the first task waits for one thread's start-up, not
  // for the whole pool's.
  if (state.tasks.size() >= state.idle && state.workers < maximumWorkers()) {
    ++state.workers;
    lock.unlock();
    std::exception_ptr failure;
    try {
      // Detached on purpose: the pool lives as long as the process and must not hold up its exit.
      std::thread([&state] { state.work(); }).detach();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // With no worker at all the task would never run: the caller learns it was not posted.
    if (failure && --state.workers == 0) std::rethrow_exception(failure);
  }
  state.tasks.push_back(std::move(task));
  lock.unlock();
  state.wake.notify_one();
}

bool GlobalQueue::isWorkerThread() noexcept { return onWorker; }

}  // namespace kestrune::platform
