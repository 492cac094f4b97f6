#include "core/utils/coroutinesDispatcher/GlobalQueueDispatcher.h"

#include "platform/GlobalQueue.h"

namespace kestrune {

void GlobalQueueDispatcher::post(Task task) {
  platform::GlobalQueue::shared().post(std::move(task));
}

}  // namespace kestrune
