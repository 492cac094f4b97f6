#include "core/utils/serviceLocator/utils/Deferrable.h"

namespace kestrune {

Deferrable::Deferrable() { actions_.reserve(10); }

void Deferrable::add(Action action) { actions_.push_back(std::move(action)); }

void Deferrable::execute() {
  for (auto& action : actions_) action();
}

}  // namespace kestrune
