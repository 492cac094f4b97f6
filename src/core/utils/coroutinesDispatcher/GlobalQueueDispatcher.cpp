/*
 * Hands each dispatcher task to the shared background queue.
 */
#include "core/utils/coroutinesDispatcher/GlobalQueueDispatcher.h"

#include "platform/threads/GlobalQueue.h"

namespace kestrune {

void GlobalQueueDispatcher::post(Task task) {
  platform::GlobalQueue::shared().post(std::move(task));
}

}  // namespace kestrune
