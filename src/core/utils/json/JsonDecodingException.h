#pragma once

// What the JSON reader reports on its own: malformed JSON, a value of the wrong JSON type, a null
// in a member that is not optional, a member the record does not declare (for a strict reader).

#include "core/utils/json/SerializationException.h"

namespace kestrune {

class JsonDecodingException : public SerializationException {
 public:
  using SerializationException::SerializationException;
};

}  // namespace kestrune
