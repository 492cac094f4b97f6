#pragma once

#include <curl/curl.h>

#include <vector>

#include "platform/urlSession/UrlSession.h"

namespace kestrune::platform {

// The header lines of a request's exchange, as the engine's list: only the request's own headers
// go out, with the engine's defaults switched off.
class UrlSessionHeaderLines {
 public:
  // Lists `headers`, without the credentials when `dropCredentials`; the list stays as it is
  // until the next call.
  curl_slist* list(const UrlHeaders& headers, bool dropCredentials);

 private:
  // The header lines, each ended by a terminator, and the engine's list over them: two
  // allocations for the request instead of two a line.
  std::vector<char> text_;
  std::vector<curl_slist> list_;
};

}  // namespace kestrune::platform
