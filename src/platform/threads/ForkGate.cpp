#include "platform/threads/ForkGate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "platform/threads/ForkHandlers.h"

namespace kestrune::platform {

struct ForkGate::State {
  std::mutex mutex;
  std::condition_variable changed;
  // Threads inside a kit section, and close() calls of the fork in progress. Both are read
  // without the mutex on every outermost section; each side writes its own before reading the
  // other's (sequentially consistent), so either the fork sees the thread inside or the thread
  // sees the fork.
  std::atomic<int> inside{0};
  std::atomic<int> closers{0};
  // Of the fork in progress.
  std::chrono::steady_clock::time_point deadline;
  std::thread::id forking;
  unsigned long forks = 0;  // counts the forks begun, to tell them apart
  std::atomic<unsigned> generation{0};
};

namespace {

// How long a thread entering waits for a fork, and a fork for the threads inside.
constexpr std::chrono::milliseconds kEntryBound{1000};
constexpr std::chrono::milliseconds kSectionBound{1000};

thread_local int depth = 0;
// The last fork this thread stopped waiting for: it waits once for each, however many sections it
// enters meanwhile, since the fork may itself be waiting for it (in a handler of the host's).
thread_local unsigned long waitedOut = 0;

}  // namespace

ForkGate::State& ForkGate::state() {
  // Never destroyed; its steps are added before any kit lock exists.
  static State* const made = [] {
    auto* fresh = new State();
    ForkHandlers::add(ForkHandlers::Slot::gate,
                      {.prepare = [] { close(); }, .parent = &open, .child = &afterForkInChild});
    return fresh;
  }();
  return *made;
}

void ForkGate::enter() {
  if (depth++ > 0) return;
  State& gate = state();
  gate.inside.fetch_add(1);
  if (gate.closers.load() == 0) return;
  gate.inside.fetch_sub(1);
  std::unique_lock lock(gate.mutex);
  gate.changed.notify_all();
  // The forking thread itself may call in from a fork handler of the host's.
  if (gate.forking != std::this_thread::get_id() && waitedOut != gate.forks &&
      !gate.changed.wait_for(lock, kEntryBound, [&] { return gate.closers.load() == 0; })) {
    waitedOut = gate.forks;
  }
  gate.inside.fetch_add(1);
}

void ForkGate::leave() {
  if (--depth > 0) return;
  State& gate = state();
  gate.inside.fetch_sub(1);
  if (gate.closers.load() == 0) return;
  std::lock_guard lock(gate.mutex);
  gate.changed.notify_all();
}

bool ForkGate::close() {
  State& gate = state();
  std::unique_lock lock(gate.mutex);
  if (gate.closers.fetch_add(1) == 0) {
    gate.deadline = std::chrono::steady_clock::now() + kSectionBound;
    gate.forking = std::this_thread::get_id();
    ++gate.forks;
  }
  const int mine = depth > 0 ? 1 : 0;
  return gate.changed.wait_until(lock, gate.deadline, [&] { return gate.inside.load() <= mine; });
}

void ForkGate::open() {
  State& gate = state();
  std::lock_guard lock(gate.mutex);
  if (gate.closers.fetch_sub(1) != 1) return;
  gate.forking = std::thread::id();
  gate.changed.notify_all();
}

// Only the forking thread came along: the locks and the condition may be copies of ones that
// threads left behind held or waited on, so they are made anew in place.
void ForkGate::afterForkInChild() {
  State& gate = state();
  new (&gate.mutex) std::mutex();
  new (&gate.changed) std::condition_variable();
  gate.inside.store(depth > 0 ? 1 : 0);
  gate.closers.store(0);
  gate.forking = std::thread::id();
  gate.generation.fetch_add(1);
}

unsigned ForkGate::generation() noexcept {
  return state().generation.load(std::memory_order_acquire);
}

}  // namespace kestrune::platform
