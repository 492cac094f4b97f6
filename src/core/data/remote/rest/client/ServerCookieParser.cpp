/*
 * Reads server Set-Cookie header values using string views. split cuts one header value into
 * separate cookie texts, and parse reads each text's name, value and Expires attribute. parse
 * hands the date to libcurl's curl_getdate. Other attributes, such as Path, are skipped. A later
 * Expires overwrites an earlier one, even when the later date cannot be read.
 */
#include "core/data/remote/rest/client/ServerCookieParser.h"

#include <curl/curl.h>

#include <limits>

#include "core/data/remote/rest/client/HeaderText.h"

namespace kestrune {

using headerText::equalsIgnoringCase;
using headerText::trim;

ServerCookieParser::ServerCookie ServerCookieParser::parse(std::string_view text) {
  ServerCookie cookie;
  const auto firstSemicolon = text.find(';');
  const std::string_view pair = text.substr(0, firstSemicolon);
  // Only the first "=" splits, so "a=b=c" gives the name "a" and the value "b=c"; both parts are
  // trimmed.
  const auto equals = pair.find('=');
  cookie.name = std::string(trim(pair.substr(0, equals)));
  if (equals != std::string_view::npos) cookie.value = std::string(trim(pair.substr(equals + 1)));
  // Without a ";" there are no attributes, and the loop below does not run.
  std::string_view rest =
      firstSemicolon == std::string_view::npos ? "" : text.substr(firstSemicolon + 1);
  while (!rest.empty()) {
    const auto next = rest.find(';');
    const std::string_view attribute = rest.substr(0, next);
    const auto attributeEquals = attribute.find('=');
    if (attributeEquals != std::string_view::npos &&
        equalsIgnoringCase(trim(attribute.substr(0, attributeEquals)), "expires")) {
      const std::string date(trim(attribute.substr(attributeEquals + 1)));
      // curl_getdate returns -1 for a text it cannot read.
      const time_t seconds = curl_getdate(date.c_str(), nullptr);
      // An unreadable date, or one too far off for milliseconds, counts as none.
      constexpr auto kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
      // The limit keeps seconds times 1000 within int64: 86400 seconds become 86400000.
      cookie.expiresMillis = seconds == -1 || seconds > kLimit || seconds < -kLimit
                                 ? std::nullopt
                                 : std::optional<std::int64_t>(seconds * std::int64_t{1000});
    }
    rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
  }
  return cookie;
}

std::vector<std::string_view> ServerCookieParser::split(std::string_view headerValue) {
  std::vector<std::string_view> cookies;
  std::size_t start = 0;
  for (std::size_t i = 0; i < headerValue.size(); ++i) {
    if (headerValue[i] != ',') continue;
    // In "a=1, b=2" an "=" is the first of "=;," after the comma, so it splits there. In "k=x, y;
    // z" a ";" comes first, so that comma stays inside the cookie.
    const auto next = headerValue.find_first_of("=;,", i + 1);
    if (next != std::string_view::npos && headerValue[next] == '=') {
      cookies.push_back(trim(headerValue.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The last piece is always added, so an empty header value gives one empty text.
  cookies.push_back(trim(headerValue.substr(start)));
  return cookies;
}

}  // namespace kestrune
