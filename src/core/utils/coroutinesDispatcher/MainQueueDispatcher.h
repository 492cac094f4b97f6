#pragma once

#include "core/utils/coroutinesDispatcher/Dispatcher.h"

namespace kestrune {

// Posts to the main queue: tasks run on the main thread, also when posted from it.
class MainQueueDispatcher : public Dispatcher {
 public:
 protected:
  void post(Task task) override;
};

}  // namespace kestrune
