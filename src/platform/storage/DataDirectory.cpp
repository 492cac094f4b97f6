#include "platform/storage/DataDirectory.h"

#include <kestrune/platform/MainBundle.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

namespace kestrune::platform {

namespace {

struct Choice {
  std::mutex mutex;
  std::optional<std::string> directory;
};

Choice& choice() {
  static auto* instance = new Choice();  // never destroyed: used until the process ends
  return *instance;
}

// The application's own folder name: the bundle identifier the host set, else the executable's
// name. Made safe as one path component, since the host's text could otherwise point elsewhere.
std::string applicationName() {
  std::string name = MainBundle::main().bundleIdentifier().value_or("");
  if (name.empty()) {
    std::error_code ignored;
    name = std::filesystem::read_symlink("/proc/self/exe", ignored).filename().string();
  }
  if (name.empty()) name = program_invocation_short_name;
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) c = '_';
  }
  if (name.empty() || name.front() == '.') name.insert(0, 1, '_');
  return name;
}

}  // namespace

std::string DataDirectory::current() {
  {
    auto& state = choice();
    std::lock_guard lock(state.mutex);
    if (state.directory) return *state.directory;
  }
  return standard();
}

std::string DataDirectory::standard() {
  std::string base;
  // Relative values are invalid under the XDG rules and are ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
    base = data;
  } else {
    if (const char* value = std::getenv("HOME"); value && value[0] == '/') {
      base = value;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
      base = entry->pw_dir;
    }
    base += "/.local/share";
  }
  return base + "/kestrune/" + applicationName();
}

void DataDirectory::set(std::string directory) {
  auto& state = choice();
  std::lock_guard lock(state.mutex);
  state.directory = std::move(directory);
}

bool DataDirectory::ensure(const std::string& directory) {
  if (directory.empty()) return false;
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const std::string prefix = directory.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace kestrune::platform
