#pragma once

#include "core/utils/coroutinesDispatcher/Dispatcher.h"

namespace kestrune {

// Posts to the main run loop's block queue: request work runs there, on the main thread.
class NSLooperDispatcher : public Dispatcher {
 public:
  static NSLooperDispatcher& instance();

 protected:
  void post(Task task) override;
};

// The three dispatchers the kit uses; one object for the process, made on first use.
class CoroutinesDispatcher {
 public:
  static CoroutinesDispatcher& instance();

  Dispatcher& mainDispatcher;
  Dispatcher& looperDispatcher;
  Dispatcher& defaultDispatcher;

 private:
  CoroutinesDispatcher();
};

}  // namespace kestrune
