#pragma once

// Records where a callback ran, so tests can check it ran on the main run loop's thread and under
// the expected dispatcher (never on an engine or pool thread, never inline in the caller).

#include <kestrune/platform/MainRunLoop.h>

#include <string>
#include <thread>

#include "core/utils/coroutinesDispatcher/Dispatcher.h"

namespace kestrune::test {

struct CallSite {
  std::thread::id thread;
  bool onLoopThread = false;
  const Dispatcher* dispatcher = nullptr;

  static CallSite here() {
    return {std::this_thread::get_id(), platform::MainRunLoop::main().isLoopThread(),
            Dispatcher::current()};
  }
};

}  // namespace kestrune::test
