#pragma once

#include <optional>
#include <string>

#include "core/data/remote/rest/client/HttpResponse.h"

namespace kestrune {

// The text blocks of the HTTP client's trace. The "Authorization" value is always masked: it
// carries a credential.
class HttpTrace {
 public:
  struct OutgoingBody {
    std::string contentType;
    std::string text;
  };

  static std::string request(const std::string& url, const std::string& method,
                             const HttpHeaders& headers, const std::optional<OutgoingBody>& body);
  static std::string response(const HttpResponse& response);
  static std::string failedRequest(const std::string& url, const std::string& failure);

 private:
  static std::string headerLines(const HttpHeaders& headers);
};

}  // namespace kestrune
