#pragma once

#include <exception>
#include <memory>
#include <string>

#include "core/utils/exception/Exception.h"

namespace kestrune {

class RestClientException;
// Transport errors are shared objects compared by identity.
using RestClientExceptionPtr = std::shared_ptr<const RestClientException>;

// The transport's error: an HttpError for an answer with status 300 to 599, a GenericError for
// anything else. It keeps no cause.
class RestClientException : public Exception {
 public:
  const std::string& messageText() const noexcept { return *message(); }

  // An answer error of the redirect, client or server kind becomes an HttpError; anything else a
  // GenericError with the failure's message, its cause's message, or its stack-trace text.
  static RestClientExceptionPtr fromException(const std::exception& exception);
  // A RestClientException is returned as the very same object; another exception goes through
  // fromException; any other thrown object becomes a GenericError with its stack-trace text.
  static RestClientExceptionPtr fromThrowable(std::exception_ptr failure);

  // Throws a copy of the same kind.
  [[noreturn]] virtual void raise() const = 0;

 protected:
  explicit RestClientException(std::string message) : Exception(std::move(message)) {}
};

}  // namespace kestrune
