#pragma once

#include "core/utils/exception/Exception.h"

namespace kestrune {

// A type that resolves to nothing; carries only its message, never a cause.
class UnRegisteredDependencyException : public Exception {
 public:
  explicit UnRegisteredDependencyException(std::string message) : Exception(std::move(message)) {}
};

}  // namespace kestrune
