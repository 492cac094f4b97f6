#pragma once

#include "core/utils/exception/Exception.h"

namespace kestrune {

// A storage or state failure.
class IllegalStateException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kestrune
