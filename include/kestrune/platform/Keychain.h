#pragma once

#include <kestrune/Export.h>

#include <string>

namespace kestrune::platform {

// The folder that holds the kit's keychain database (keychain.db) and its defaults suites. Each
// application has its own by default: $XDG_DATA_HOME/kestrune/<name> (or
// ~/.local/share/kestrune/<name>), named from the bundle identifier the host sets on MainBundle
// before its first call into the kit, else from the executable's name. A host that keeps its data
// elsewhere calls this before its first call into the kit; a later call takes effect at the next
// keychain operation. The folder is created with mode 0700 when missing, the database with 0600.
KESTRUNE_EXPORT void setKeychainDirectory(const std::string& directory);

// The folder in use now.
KESTRUNE_EXPORT std::string keychainDirectory();

}  // namespace kestrune::platform
