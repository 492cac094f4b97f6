#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data/remote/rest/client/ContentType.h"

namespace kestrune {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using GroupedHeaders = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Each name once (its first spelling, letter case ignored) with all its values, in order of first
// appearance.
GroupedHeaders groupByName(const HttpHeaders& headers);

// One received answer with its whole body, so it can be read any number of times.
class HttpResponse {
 public:
  HttpResponse(std::int32_t statusCode, std::string reason, HttpHeaders headers, std::string body,
               std::string requestMethod, std::string requestUrl);

  std::int32_t statusCode() const noexcept { return statusCode_; }
  const std::string& reason() const noexcept { return reason_; }
  // "200 OK": the code, a blank and the reason.
  std::string statusText() const;
  // Every header value in the order received.
  const HttpHeaders& headers() const noexcept { return headers_; }
  const std::string& body() const noexcept { return body_; }
  const std::string& requestMethod() const noexcept { return requestMethod_; }
  const std::string& requestUrl() const noexcept { return requestUrl_; }

  // All values of one name, letter case ignored.
  std::vector<std::string> headerValues(std::string_view name) const;
  // The headers grouped by name, as groupByName.
  GroupedHeaders groupedHeaders() const { return groupByName(headers_); }
  std::optional<ContentType> contentType() const;
  // The body decoded in the answer's character set (UTF-8 when none is named); invalid UTF-8
  // becomes U+FFFD. Throws CharsetDecodingException for a character set it does not know.
  std::string bodyAsText() const;

 private:
  std::int32_t statusCode_;
  std::string reason_;
  HttpHeaders headers_;
  std::string body_;
  std::string requestMethod_;
  std::string requestUrl_;
};

}  // namespace kestrune
