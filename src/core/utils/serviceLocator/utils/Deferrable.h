#pragma once

#include <functional>
#include <vector>

namespace kestrune {

// The actions that end a locked body, run in the order they were added. Each runs once: execute()
// runs every action even when one fails, then rethrows the first failure.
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
