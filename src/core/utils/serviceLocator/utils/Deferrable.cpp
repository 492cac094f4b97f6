#include "core/utils/serviceLocator/utils/Deferrable.h"

#include <exception>

namespace kestrune {

Deferrable::Deferrable() { actions_.reserve(10); }

void Deferrable::add(Action action) { actions_.push_back(std::move(action)); }

void Deferrable::execute() {
  // Taken out first, so that a failing action neither skips the rest nor lets a later call
  // (defer's failure path) unlock or unwind a second time.
  auto actions = std::move(actions_);
  actions_.clear();
  std::exception_ptr failure;
  for (auto& action : actions) {
    try {
      action();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kestrune
