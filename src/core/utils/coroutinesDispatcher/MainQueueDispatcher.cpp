/*
 * Hands each dispatcher task to the main run loop's main queue.
 */
#include "core/utils/coroutinesDispatcher/MainQueueDispatcher.h"

#include <kestrune/platform/MainRunLoop.h>

namespace kestrune {

void MainQueueDispatcher::post(Task task) {
  platform::MainRunLoop::main().postToMainQueue(std::move(task));
}

}  // namespace kestrune
