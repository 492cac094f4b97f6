/*
 * Wraps each launched task so anything it throws reaches fail(), which passes it to the handler
 * or, with no handler, rethrows it.
 */
#include "core/utils/coroutinesDispatcher/TaskScope.h"

namespace kestrune {

TaskScope::TaskScope(Dispatcher& dispatcher, FailureHandler handler)
    : dispatcher_(&dispatcher), handler_(std::move(handler)) {}

void TaskScope::launch(std::function<void()> task) const {
  // Captures a copy of the scope, so the handler stays reachable after this object is gone.
  dispatcher_->dispatch([scope = *this, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      scope.fail(std::current_exception());
    }
  });
}

void TaskScope::fail(std::exception_ptr failure) const {
  if (!handler_) std::rethrow_exception(failure);
  handler_(failure);
}

}  // namespace kestrune
