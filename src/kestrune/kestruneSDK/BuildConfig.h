#pragma once

#include <string>

namespace kestrune {

// The constants fixed when the kit is built.
class BuildConfig {
 public:
  // Made once, on first use.
  static const BuildConfig& instance();

  // The answer member that holds the server configuration.
  const std::string configKeyName;
  // The token-validation endpoint; its host is a build setting, its path "/auth/api-key".
  const std::string configUrl;

 private:
  BuildConfig();
};

}  // namespace kestrune
