/*
 * Parses one line into a status code and a reason, and returns nothing for any line not shaped
 * "HTTP/<version> <three digits>" with an optional blank-led reason. The reason is trimmed of
 * spaces and tabs. When it is empty and the version does not start with "1", standardReason fills
 * in the phrase from a fixed table.
 */
#include "platform/urlSession/UrlSessionStatusLine.h"

#include <algorithm>
#include <map>

#include "platform/urlSession/UrlSessionText.h"

namespace kestrune::platform {

namespace {

// The phrase an answer of protocol version 2 or later no longer carries on the wire: the names
// of the IANA HTTP status code registry (codes it marks unused left out).
std::string standardReason(int code) {
  // Built once, on the first call; a code absent from the table yields an empty reason.
  static const std::map<int, const char*> phrases = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  const auto found = phrases.find(code);
  return found == phrases.end() ? std::string() : std::string(found->second);
}

}  // namespace

std::optional<UrlSessionStatusLine> UrlSessionStatusLine::of(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const auto blank = line.find(' ');
  // blank is the first space. Fewer than four characters from it means no room for three digits:
  // "HTTP/2 200" has blank 6 and size 10, so it passes.
  if (blank == line.npos || line.size() < blank + 4) return std::nullopt;
  const std::string_view version = line.substr(5, blank - 5);
  const std::string_view digits = line.substr(blank + 1, 3);
  // A leading zero is refused, so every accepted code lies between 100 and 999.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      digits[0] == '0') {
    return std::nullopt;
  }
  const std::string_view after = line.substr(blank + 4);
  // Anything but a space right after the digits is refused: "HTTP/1.1 2000" fails, while "HTTP/1.1
  // 200" with nothing after it passes.
  if (!after.empty() && after.front() != ' ') return std::nullopt;
  // Each digit character minus '0' gives its value: "404" becomes 4*100 + 0*10 + 4 = 404.
  UrlSessionStatusLine status{(digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0'),
                              std::string(urlSessionText::trimmed(after))};
  // "HTTP/1.1 404" keeps its empty reason. "HTTP/2 404" gets "Not Found". A code not in the table,
  // such as 299, stays empty.
  if (status.reason.empty() && !version.starts_with("1"))
    status.reason = standardReason(status.code);
  return status;
}

}  // namespace kestrune::platform
