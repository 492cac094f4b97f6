#pragma once

#include <tsl/ordered_map.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace kestrune::platform {

// A named suite of defaults: texts and flags by key, kept in memory and written to
// <DataDirectory>/defaults/<suite>.json by synchronize().
class UserDefaults {
 public:
  using Value = std::variant<bool, std::string>;
  using Dictionary = tsl::ordered_map<std::string, Value>;

  // Loads the suite; nothing for a name that cannot be a file name (empty, a leading dot, or a
  // character outside letters, digits, '.', '_' and '-').
  static std::shared_ptr<UserDefaults> withSuiteName(const std::string& suiteName);

  void setObject(const std::string& key, const std::string& text);
  void setBool(const std::string& key, bool flag);
  // The text under the key; nothing when the key holds none or holds a flag.
  std::optional<std::string> stringForKey(const std::string& key) const;
  // The flag under the key; false when the key holds none or holds a text.
  bool boolForKey(const std::string& key) const;
  std::optional<Value> objectForKey(const std::string& key) const;
  void removeObjectForKey(const std::string& key);
  Dictionary dictionaryRepresentation() const;
  // Writes the suite to its file (atomically, mode 0600); false when that fails.
  bool synchronize();

 private:
  explicit UserDefaults(std::string path);

  const std::string path_;
  mutable std::mutex mutex_;
  Dictionary values_;
};

}  // namespace kestrune::platform
