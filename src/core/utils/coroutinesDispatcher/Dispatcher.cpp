#include "core/utils/coroutinesDispatcher/Dispatcher.h"

#include <kestrune/platform/MainRunLoop.h>

#include "core/utils/HostCallback.h"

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
    // On the loop's thread the host's run(), runUntil() or drain() is next: what a host callback
    // threw in this task leaves there.
    if (platform::MainRunLoop::main().isLoopThread()) {
      HostCallback::hostFrame(task);
    } else {
      task();
    }
  });
}

Dispatcher* Dispatcher::current() noexcept { return running; }

}  // namespace kestrune
