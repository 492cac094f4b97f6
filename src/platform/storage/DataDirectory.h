#pragma once

#include <string>

namespace kestrune::platform {

// Where the platform layer keeps its files: the keychain database and the defaults suites.
class DataDirectory {
 public:
  // The folder chosen by the host, else standard().
  static std::string current();
  // One folder per application, as on the phone: $XDG_DATA_HOME/kestrune/<name> (or
  // ~/.local/share/kestrune/<name>), the name being the bundle identifier the host set, else the
  // executable's name, with characters other than letters, digits, ".", "_" and "-" as "_".
  static std::string standard();
  static void set(std::string directory);

  // Creates the folder and any missing parents with mode 0700; true when it exists afterwards.
  static bool ensure(const std::string& directory);
};

}  // namespace kestrune::platform
