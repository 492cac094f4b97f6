#pragma once

#include <exception>

namespace kestrune {

// The host's outcome of an initialisation; both run on the main thread.
class InitializerCallbacks {
 public:
  virtual ~InitializerCallbacks() = default;
  virtual void failureAction(std::exception_ptr e) = 0;
  virtual void successAction() = 0;
};

}  // namespace kestrune
