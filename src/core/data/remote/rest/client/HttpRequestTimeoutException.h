#pragma once

#include <chrono>
#include <string>

#include "core/utils/exception/Exception.h"

namespace kestrune {

// A request that did not complete within the client's whole-request time-out.
class HttpRequestTimeoutException : public Exception {
 public:
  HttpRequestTimeoutException(const std::string& url, std::chrono::milliseconds timeout)
      : Exception("Request timeout has expired [url=" + url +
                  ", request_timeout=" + std::to_string(timeout.count()) + " ms]") {}
};

}  // namespace kestrune
