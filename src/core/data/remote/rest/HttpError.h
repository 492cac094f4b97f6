/*
 * Holds what an error answer leaves to its caller: the message, the headers, the request method
 * and the status code. All of them are set once by the constructor and read only through const
 * accessors. Its raise throws *this, so a holder of the base pointer rethrows an HttpError, not a
 * slice.
 */
#pragma once

#include <cstdint>
#include <string>

#include "core/data/remote/rest/RestClientException.h"
#include "core/utils/record/OrderedMap.h"

namespace kestrune {

// An answer with an error status (300 to 599); `headers` keeps the last value of a repeated name.
class HttpError : public RestClientException {
 public:
  HttpError(std::string message, OrderedMap<std::string, std::string> headers,
            std::string httpMethod, std::int32_t statusCode)
      : RestClientException(std::move(message)),
        headers_(std::move(headers)),
        httpMethod_(std::move(httpMethod)),
        statusCode_(statusCode) {}

  const OrderedMap<std::string, std::string>& headers() const noexcept { return headers_; }
  const std::string& httpMethod() const noexcept { return httpMethod_; }
  std::int32_t statusCode() const noexcept { return statusCode_; }

  [[noreturn]] void raise() const override { throw *this; }

 private:
  OrderedMap<std::string, std::string> headers_;
  std::string httpMethod_;
  std::int32_t statusCode_;
};

}  // namespace kestrune
