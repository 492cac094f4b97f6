#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/urlSession/UrlSession.h"

namespace kestrune::platform {

// The answer of one exchange as the engine hands it over, read within the answer limit.
class UrlSessionAnswer {
 public:
  // Starts anew for an exchange whose answer may take `limit` bytes.
  void reset(std::size_t limit);
  std::size_t limit() const noexcept { return limit_; }
  // The next header line is a status line: the first, and the first after an interim answer.
  bool expectsStatusLine() const noexcept { return expectStatusLine_; }
  // Read one header line, its line break included, or a part of the body of `easy`'s answer;
  // false, with `failure`, when it ends the exchange.
  bool readHeaderLine(std::string_view line, std::string& failure);
  bool readBody(CURL* easy, std::string_view data, std::string& failure) noexcept;
  UrlResponse& response() noexcept { return response_; }
  const UrlResponse& response() const noexcept { return response_; }

 private:
  // Counts received bytes against the limit; false (with `failure`) past it.
  bool count(std::size_t bytes, std::string& failure);

  UrlResponse response_;
  bool expectStatusLine_ = true;
  std::size_t bytes_ = 0;
  std::size_t limit_ = 0;
};

}  // namespace kestrune::platform
