#include "platform/threads/ForkHandlers.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace kestrune::platform {

namespace {

constexpr std::size_t kSlots = static_cast<std::size_t>(ForkHandlers::Slot::engine) + 1;

struct Entry {
  enum : int { empty, writing, set };
  std::atomic<int> state{empty};
  ForkHandlers::Steps steps;
};

// Constant-initialised: ready before any static object of the kit or the host is made.
constinit Entry entries[kSlots];

// The slots whose prepare step ran for the forking thread's fork in progress.
thread_local unsigned prepared = 0;

const ForkHandlers::Steps* stepsAt(std::size_t slot) {
  const Entry& entry = entries[slot];
  return entry.state.load(std::memory_order_acquire) == Entry::set ? &entry.steps : nullptr;
}

void prepare() {
  prepared = 0;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    const ForkHandlers::Steps* steps = stepsAt(slot);
    if (!steps) continue;
    prepared |= 1U << slot;
    if (steps->prepare) steps->prepare();
  }
}

void parent() {
  for (std::size_t slot = kSlots; slot-- > 0;) {
    if ((prepared & (1U << slot)) == 0) continue;
    if (auto* step = entries[slot].steps.parent) step();
  }
  prepared = 0;
}

void child() {
  prepared = 0;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    const ForkHandlers::Steps* steps = stepsAt(slot);
    if (steps && steps->child) steps->child();
  }
}

}  // namespace

void ForkHandlers::add(Slot slot, Steps steps) {
  // The kit's only registration with the system, by the first part used.
  static const bool registered = (::pthread_atfork(&prepare, &parent, &child), true);
  (void)registered;
  Entry& entry = entries[static_cast<std::size_t>(slot)];
  int expected = Entry::empty;
  if (!entry.state.compare_exchange_strong(expected, Entry::writing)) return;
  entry.steps = steps;
  entry.state.store(Entry::set, std::memory_order_release);
}

}  // namespace kestrune::platform
