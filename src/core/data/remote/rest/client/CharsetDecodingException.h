#pragma once

#include <string>

#include "core/utils/exception/Exception.h"

namespace kestrune {

// A body that cannot be decoded in the character set its answer names.
class CharsetDecodingException : public Exception {
 public:
  explicit CharsetDecodingException(std::string message) : Exception(std::move(message)) {}
};

}  // namespace kestrune
