#include "core/utils/coroutinesDispatcher/IosDispatchers.h"

#include <kestrune/platform/MainRunLoop.h>

#include "core/utils/coroutinesDispatcher/GlobalQueueDispatcher.h"
#include "core/utils/coroutinesDispatcher/MainQueueDispatcher.h"

namespace kestrune {

// Process-wide objects are leaked on purpose: queued tasks may still reach them while the
// process exits.

NSLooperDispatcher& NSLooperDispatcher::instance() {
  static auto* dispatcher = new NSLooperDispatcher();
  return *dispatcher;
}

void NSLooperDispatcher::post(Task task) {
  platform::MainRunLoop::main().performBlock(std::move(task));
}

CoroutinesDispatcher& CoroutinesDispatcher::instance() {
  static auto* dispatchers = new CoroutinesDispatcher();
  return *dispatchers;
}

CoroutinesDispatcher::CoroutinesDispatcher()
    : mainDispatcher(*new MainQueueDispatcher()),
      looperDispatcher(NSLooperDispatcher::instance()),
      defaultDispatcher(*new GlobalQueueDispatcher()) {}

}  // namespace kestrune
