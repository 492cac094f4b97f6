#pragma once

#include <optional>
#include <string>

namespace kestrune::platform {

// The scheme, host and port of a URL as libcurl reads it (the port filled in from the scheme
// where the URL names none), and what a host mapping's address says of the port.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;

  // nullopt for a URL libcurl cannot read. `lenient` reads it as the engine does a transfer's:
  // a scheme guessed where none is written, and any scheme at all.
  static std::optional<UrlParts> of(const std::string& url, bool lenient = false);
  // True when a mapped address ("127.0.0.1:8443", "[::1]:8443") names a port of its own; one
  // without ("127.0.0.1", "::1", "[::1]") keeps the URL's.
  static bool addressNamesPort(const std::string& address);
};

}  // namespace kestrune::platform
