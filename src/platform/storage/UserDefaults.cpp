/*
 * Keeps a suite's flags and texts in an insertion-ordered map loaded from its JSON file at
 * construction, and serves every get and set from memory under one mutex. Nothing reaches the file
 * until synchronize(), which writes the whole map to a temporary file, syncs it and renames it
 * over the suite file.
 */
#include "platform/storage/UserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/storage/DataDirectory.h"

namespace kestrune::platform {

namespace {

// The name becomes part of a path: '/' is never allowed, so it cannot leave the defaults folder,
// and the leading-dot rule excludes "." and "..".
bool acceptable(const std::string& suiteName) {
  if (suiteName.empty() || suiteName.front() == '.') return false;
  return std::all_of(suiteName.begin(), suiteName.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

// write() may take fewer bytes than asked, so the loop resumes at the offset reached; any negative
// count fails the whole write.
bool writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const auto count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::withSuiteName(const std::string& suiteName) {
  if (!acceptable(suiteName)) return nullptr;
  return std::shared_ptr<UserDefaults>(
      new UserDefaults(DataDirectory::current() + "/defaults/" + suiteName + ".json"));
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
  std::ifstream file(path_);
  if (!file) return;
  // A file that is not a suite reads as an empty one.
  const auto json = nlohmann::ordered_json::parse(file, nullptr, false);
  // With exceptions off, malformed text parses to a discarded value, which is not an object.
  if (!json.is_object()) return;
  // Only booleans and strings are kept; numbers, nulls, arrays and objects are dropped.
  for (const auto& [key, value] : json.items()) {
    if (value.is_boolean()) values_.insert_or_assign(key, value.get<bool>());
    if (value.is_string()) values_.insert_or_assign(key, value.get<std::string>());
  }
}

void UserDefaults::setObject(const std::string& key, const std::string& text) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(key, text);
}

void UserDefaults::setBool(const std::string& key, bool flag) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(key, flag);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  const auto* text = std::get_if<std::string>(&found->second);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return false;
  const auto* flag = std::get_if<bool>(&found->second);
  return flag && *flag;
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.erase(key);
}

UserDefaults::Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

bool UserDefaults::synchronize() {
  // Held throughout, so two writers never share the temporary file.
  std::lock_guard lock(mutex_);
  auto json = nlohmann::ordered_json::object();
  for (const auto& [key, value] : values_) {
    // A flag becomes JSON true or false and a text a JSON string, in the map's insertion order.
    std::visit([&json, &key = key](const auto& held) { json[key] = held; }, value);
  }
  // An invalid UTF-8 sequence is written as U+FFFD: refusing it would keep every later write of
  // the suite from reaching the file.
  const std::string text =
      json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const auto slash = path_.rfind('/');
  // The path always holds "/defaults/", so the slash is found and the folder is created if needed.
  if (!DataDirectory::ensure(path_.substr(0, slash))) return false;
  // The process id keeps two processes writing one suite from sharing a temporary file; the mutex
  // covers threads.
  const std::string temporary = path_ + ".tmp" + std::to_string(::getpid());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // Syncing before the rename keeps the renamed file's contents on disk, so a reader sees the old
  // suite or the new one, never a partial one.
  const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  // On any failure the temporary file is removed and the suite file stays as it was.
  if (!written || std::rename(temporary.c_str(), path_.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace kestrune::platform
