#include "core/utils/coroutinesDispatcher/Dispatcher.h"

namespace kestrune {

namespace {

thread_local Dispatcher* running = nullptr;

}  // namespace

void Dispatcher::dispatch(Task task) {
  post([this, task = std::move(task)] {
    Dispatcher* outer = running;
    running = this;
    struct Restore {
      Dispatcher* outer;
      ~Restore() { running = outer; }
    } restore{outer};
    task();
  });
}

Dispatcher* Dispatcher::current() noexcept { return running; }

}  // namespace kestrune
