#pragma once

#include "core/utils/coroutinesDispatcher/Dispatcher.h"

namespace kestrune {

// Posts to the background pool: tasks run on worker threads, possibly several at once.
class GlobalQueueDispatcher : public Dispatcher {
 public:
 protected:
  void post(Task task) override;
};

}  // namespace kestrune
