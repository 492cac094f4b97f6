#pragma once

#include "core/utils/exception/Exception.h"

namespace kestrune {

// A refused operation, such as hashing an empty text.
class RuntimeException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kestrune
