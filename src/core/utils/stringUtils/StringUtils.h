#pragma once

#include <string>
#include <string_view>

namespace kestrune {

class StringUtils {
 public:
  StringUtils() = delete;

  // Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes; throws RuntimeException
  // "Encoding empty String is not allowed!" for the empty text.
  static std::string stringToSha256String(std::string_view text);
};

}  // namespace kestrune
