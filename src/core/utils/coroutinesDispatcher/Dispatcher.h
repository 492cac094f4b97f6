#pragma once

#include <functional>

namespace kestrune {

// Where a task runs. dispatch always posts: the task never runs before dispatch returns.
class Dispatcher {
 public:
  using Task = std::function<void()>;
  virtual ~Dispatcher() = default;
  virtual void dispatch(Task task) = 0;
};

}  // namespace kestrune
