#pragma once

#include <string>

#include "core/data/remote/rest/RestClientException.h"

namespace kestrune {

// Every transport failure that is not an error answer: no connection, a time-out, an answer that
// cannot be read, a status of 600 or more.
class GenericError : public RestClientException {
 public:
  explicit GenericError(std::string message) : RestClientException(std::move(message)) {}

  [[noreturn]] void raise() const override { throw *this; }
};

}  // namespace kestrune
