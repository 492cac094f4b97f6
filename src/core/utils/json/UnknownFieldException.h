#pragma once

// A record serializer was handed an element index it does not declare.

#include <string>

#include "core/utils/json/SerializationException.h"

namespace kestrune {

class UnknownFieldException : public SerializationException {
 public:
  explicit UnknownFieldException(int index)
      : SerializationException("An unknown field for index " + std::to_string(index)) {}
};

}  // namespace kestrune
