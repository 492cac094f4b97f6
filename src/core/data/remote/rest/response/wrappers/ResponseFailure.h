#pragma once

#include <string>

#include "core/data/remote/rest/RestClientException.h"

namespace kestrune {

// The failure kind of every Response: the transport error. Compared by identity.
class ResponseFailure {
 public:
  explicit ResponseFailure(RestClientExceptionPtr exception) : exception_(std::move(exception)) {}

  const RestClientExceptionPtr& exception() const noexcept { return exception_; }

  bool operator==(const ResponseFailure& other) const noexcept { return this == &other; }
  std::string toString() const;

 private:
  RestClientExceptionPtr exception_;
};

}  // namespace kestrune
