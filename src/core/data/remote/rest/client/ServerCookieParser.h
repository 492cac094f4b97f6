#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The HTTP client's reader of server Set-Cookie values: the name, the value and the Expires date.
class ServerCookieParser {
 public:
  struct ServerCookie {
    std::string name;
    std::string value;
    // Milliseconds since 1970-01-01T00:00:00Z; absent without a readable Expires date.
    std::optional<std::int64_t> expiresMillis;
  };

  // A text without "=" is a cookie of that name with an empty value.
  static ServerCookie parse(std::string_view text);
  // Splits a value at every comma that is followed by a "=" before any ";" or further comma, so
  // that the comma inside an Expires date does not split.
  static std::vector<std::string_view> split(std::string_view headerValue);
};

}  // namespace kestrune
