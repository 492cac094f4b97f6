#pragma once

// The failure every record reader and writer of the kit throws; the specific kinds derive from it.

#include "core/utils/exception/Exception.h"

namespace kestrune {

class SerializationException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kestrune
