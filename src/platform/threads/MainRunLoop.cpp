#include <fcntl.h>
#include <kestrune/platform/MainRunLoop.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/threads/ForkHandlers.h"

namespace kestrune::platform {

struct MainRunLoop::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> mainQueue;
  std::deque<Task> blockQueue;
  bool stopRequested = false;
  bool mainTurn = true;  // which queue goes first while both have tasks
  int eventFd = -1;
  std::atomic<bool> signalled{false};  // the descriptor is readable already
  std::atomic<std::thread::id> servingThread{};

  void signal() {
    // One write per wake-up: posts that find it readable already leave it alone.
    if (signalled.exchange(true)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(eventFd, &one, sizeof one);
  }

  bool hasTasks() const { return !mainQueue.empty() || !blockQueue.empty(); }

  static inline State* ofMainLoop = nullptr;  // for the fork handler, which must not wait on main()

  // In a forked child, which has only the forking thread: tasks queued at the fork are the
  // parent's, and the lock and condition may be copies of ones held or waited on by threads that
  // did not come along, so they are made anew in place (the old ones are left as they are). A
  // stop request and the serving thread belong to the parent's run() unless the forking thread is
  // the one serving: then its run() goes on in the child and keeps both. The descriptor's number
  // stays, but on a wake-up counter of the child's own, so that neither process reads the other's
  // wake-ups.
  void renewInChild() noexcept {
    new (&mutex) std::mutex();
    new (&wake) std::condition_variable();
    new (&mainQueue) std::deque<Task>();
    new (&blockQueue) std::deque<Task>();
    mainTurn = true;
    if (servingThread.load() != std::this_thread::get_id()) {
      servingThread.store(std::thread::id{});
      stopRequested = false;
    }
    const int own = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (own >= 0) {
      ::dup3(own, eventFd, O_CLOEXEC);
      ::close(own);
    }
    signalled.store(false);
  }

  // The next task under the lock: the queues take turns, so neither starves the other.
  Task take() {
    const bool fromMain = blockQueue.empty() || (mainTurn && !mainQueue.empty());
    auto& queue = fromMain ? mainQueue : blockQueue;
    mainTurn = !fromMain;
    Task task = std::move(queue.front());
    queue.pop_front();
    return task;
  }
};

namespace {

thread_local int servingDepth = 0;

}  // namespace

MainRunLoop& MainRunLoop::main() {
  // Deliberately leaked: tasks and worker threads may still use it while the process exits.
  static MainRunLoop* loop = new MainRunLoop();
  return *loop;
}

MainRunLoop::MainRunLoop() : state_(new State()) {
  state_->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->eventFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  State::ofMainLoop = state_;
  ForkHandlers::add(ForkHandlers::Slot::runLoop,
                    {.child = [] { State::ofMainLoop->renewInChild(); }});
}

MainRunLoop::~MainRunLoop() {
  ::close(state_->eventFd);
  delete state_;
}

void MainRunLoop::postToMainQueue(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->mainQueue.push_back(std::move(task));
  }
  state_->signal();
  state_->wake.notify_all();
}

void MainRunLoop::performBlock(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->blockQueue.push_back(std::move(task));
  }
  state_->signal();
  state_->wake.notify_all();
}

namespace {

// Marks the calling thread as the loop's thread for the life of the guard; nests.
class ServingGuard {
 public:
  explicit ServingGuard(std::atomic<std::thread::id>& serving) : serving_(serving) {
    if (servingDepth++ == 0) serving_.store(std::this_thread::get_id());
  }
  ~ServingGuard() {
    if (--servingDepth == 0) serving_.store(std::thread::id{});
  }
  ServingGuard(const ServingGuard&) = delete;
  ServingGuard& operator=(const ServingGuard&) = delete;

 private:
  std::atomic<std::thread::id>& serving_;
};

}  // namespace

std::size_t MainRunLoop::drain() {
  ServingGuard guard(state_->servingThread);
  std::uint64_t counter = 0;
  [[maybe_unused]] auto readBytes = ::read(state_->eventFd, &counter, sizeof counter);
  // Cleared after the read: a post from now on signals again.
  state_->signalled.store(false);
  std::deque<Task> mainBatch;
  std::deque<Task> blockBatch;
  {
    std::lock_guard lock(state_->mutex);
    mainBatch.swap(state_->mainQueue);
    blockBatch.swap(state_->blockQueue);
  }
  std::size_t ran = 0;
  for (auto* batch : {&mainBatch, &blockBatch}) {
    while (!batch->empty()) {
      Task task = std::move(batch->front());
      batch->pop_front();
      try {
        task();
      } catch (...) {
        // Keep what was not run yet, ahead of anything posted meanwhile.
        std::lock_guard lock(state_->mutex);
        state_->mainQueue.insert(state_->mainQueue.begin(), mainBatch.begin(), mainBatch.end());
        state_->blockQueue.insert(state_->blockQueue.begin(), blockBatch.begin(), blockBatch.end());
        if (state_->hasTasks()) state_->signal();
        throw;
      }
      ++ran;
    }
  }
  return ran;
}

void MainRunLoop::run() {
  ServingGuard guard(state_->servingThread);
  for (;;) {
    Task task;
    {
      std::unique_lock lock(state_->mutex);
      state_->wake.wait(lock, [this] { return state_->stopRequested || state_->hasTasks(); });
      if (state_->stopRequested) {
        state_->stopRequested = false;
        return;
      }
      task = state_->take();
    }
    task();
  }
}

bool MainRunLoop::runUntil(const std::function<bool()>& predicate,
                           std::chrono::milliseconds timeout) {
  ServingGuard guard(state_->servingThread);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    // Tasks that keep arriving do not keep it past its deadline.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Task task;
    {
      std::unique_lock lock(state_->mutex);
      if (!state_->wake.wait_until(lock, deadline, [this] { return state_->hasTasks(); })) {
        lock.unlock();
        return predicate();
      }
      task = state_->take();
    }
    task();
  }
  return true;
}

void MainRunLoop::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopRequested = true;
  }
  state_->wake.notify_all();
}

int MainRunLoop::fileDescriptor() const noexcept { return state_->eventFd; }

bool MainRunLoop::isLoopThread() const noexcept {
  return state_->servingThread.load() == std::this_thread::get_id();
}

}  // namespace kestrune::platform
