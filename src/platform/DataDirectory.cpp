/*
 * Chooses the kit's data directory: either the value given to set, or a default worked out from
 * the environment on the first read. One mutex guards that choice, and ensure builds a path one
 * step at a time.
 */
#include "platform/DataDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

std::string defaultDirectory() {
  // Relative values are invalid under the XDG rules and are ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
    return std::string(data) + "/kestrune";
  }
  std::string home;
  if (const char* value = std::getenv("HOME"); value && value[0] == '/') {
    home = value;
  } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
    home = entry->pw_dir;
  }
  // With no absolute HOME and no passwd entry, home stays empty and the result is
  // "/.local/share/kestrune".
  return home + "/.local/share/kestrune";
}

}  // namespace

std::string DataDirectory::current() {
  auto& state = choice();
  std::lock_guard lock(state.mutex);
  if (!state.directory) state.directory = defaultDirectory();
  return *state.directory;
}

void DataDirectory::set(std::string directory) {
  auto& state = choice();
  std::lock_guard lock(state.mutex);
  state.directory = std::move(directory);
}

bool DataDirectory::ensure(const std::string& directory) {
  if (directory.empty()) return false;
  // Starting the search at index 1 skips a leading slash; for "/a/b" the loop creates "/a", then
  // "/a/b" on the last pass, which runs with npos.
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const std::string prefix = directory.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  // mkdir also reports EEXIST when the name is taken by something that is not a directory, so the
  // final stat confirms a directory is there.
  return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace kestrune::platform
