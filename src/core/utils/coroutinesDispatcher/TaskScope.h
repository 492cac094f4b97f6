#pragma once

#include <exception>
#include <functional>

#include "core/utils/coroutinesDispatcher/Dispatcher.h"

namespace kestrune {

// Where tasks are launched: a dispatcher plus the handler that receives a failure no task caught.
// Scopes share nothing, so a failure in one never touches another.
class TaskScope {
 public:
  using FailureHandler = std::function<void(std::exception_ptr)>;

  // Without a handler an uncaught failure ends the process, like any unhandled failure.
  explicit TaskScope(Dispatcher& dispatcher, FailureHandler handler = nullptr);

  // Runs task on the scope's dispatcher, never inline; a failure it throws goes to fail().
  void launch(std::function<void()> task) const;
  // Hands a failure that arrives after the launching task returned to the handler.
  void fail(std::exception_ptr failure) const;

  Dispatcher& dispatcher() const noexcept { return *dispatcher_; }

 private:
  Dispatcher* dispatcher_;
  FailureHandler handler_;
};

}  // namespace kestrune
