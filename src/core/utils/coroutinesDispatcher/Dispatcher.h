#pragma once

#include <functional>

namespace kestrune {

// Where a task runs. dispatch always posts: the task never runs before dispatch returns. While a
// task runs, current() names its dispatcher, so asynchronous work can resume where it started.
class Dispatcher {
 public:
  using Task = std::function<void()>;

  virtual ~Dispatcher() = default;
  void dispatch(Task task);
  // The dispatcher whose task is running on this thread, or nullptr.
  static Dispatcher* current() noexcept;

 protected:
  virtual void post(Task task) = 0;
};

}  // namespace kestrune
