#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform {

// The status line of an answer, as the engine hands it over.
struct UrlSessionStatusLine {
  int code;
  std::string reason;

  // "HTTP/<version> <three digits>[ <reason>]"; nothing for any other line. Where an answer of
  // protocol version 2 or later carries no reason, its standard one.
  static std::optional<UrlSessionStatusLine> of(std::string_view line);
};

}  // namespace kestrune::platform
