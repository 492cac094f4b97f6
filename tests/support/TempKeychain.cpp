#include "support/TempKeychain.h"

#include <kestrune/platform/Keychain.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kestrune::test {

TempKeychain::TempKeychain() : previous_(platform::keychainDirectory()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-keychain-XXXXXX");
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // A folder inside the temporary one, so that creating it is part of what runs.
  directory_ = pattern + "/data";
  platform::setKeychainDirectory(directory_);
}

TempKeychain::~TempKeychain() {
  platform::setKeychainDirectory(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(directory_).parent_path(), ignored);
}

}  // namespace kestrune::test
