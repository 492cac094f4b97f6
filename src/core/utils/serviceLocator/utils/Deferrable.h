#pragma once

#include <functional>
#include <vector>

namespace kestrune {

// The actions that end a locked body, run in the order they were added.
class Deferrable {
 public:
  using Action = std::function<void()>;

  Deferrable();
  void add(Action action);
  void execute();

 private:
  std::vector<Action> actions_;
};

}  // namespace kestrune
