#pragma once

#include <string>

namespace kestrune::platform {

// Where the platform layer keeps its files: the keychain database and the defaults suites.
class DataDirectory {
 public:
  // The folder chosen by the host, or $XDG_DATA_HOME/kestrune (~/.local/share/kestrune).
  static std::string current();
  static void set(std::string directory);

  // Creates the folder and any missing parents with mode 0700; true when it exists afterwards.
  static bool ensure(const std::string& directory);
};

}  // namespace kestrune::platform
