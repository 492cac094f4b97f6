#pragma once

#include <kestrune/Export.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::platform {

// Process-wide settings of the URL session, for tests and demos that run against a local server.
// They apply to requests sent after the change; TLS verification itself can never be switched off.
class KESTRUNE_EXPORT UrlSessionSettings {
 public:
  // Connections to `host` (any port) go to `address` instead, like a hosts-file entry; TLS still
  // checks the certificate against `host`. An address ending in ":port" also changes the port.
  // A later mapping of the same host replaces the earlier.
  static void mapHost(const std::string& host, const std::string& address);
  static void clearHostMappings();
  static std::vector<std::pair<std::string, std::string>> hostMappings();

  // A PEM file of certificate authorities trusted besides the system's own; nullopt removes it.
  static void setExtraTrustedCaFile(std::optional<std::string> path);
  static std::optional<std::string> extraTrustedCaFile();

  // The most bytes an answer (headers and body) may have; a longer one fails its request.
  static constexpr std::size_t kDefaultMaximumAnswerSize = std::size_t{64} << 20;
  static void setMaximumAnswerSize(std::size_t bytes);
  static std::size_t maximumAnswerSize();

  UrlSessionSettings() = delete;
};

}  // namespace kestrune::platform
