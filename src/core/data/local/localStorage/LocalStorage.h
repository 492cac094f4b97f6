#pragma once

#include <optional>
#include <string>

#include "core/data/local/localStorage/BaseLocalStorage.h"

namespace kestrune {

// The synchronous key-value store the kit persists through: texts and flags under text keys.
// Operations run on the caller's thread; failures are thrown (a missing value is none).
class LocalStorage : public BaseLocalStorage {
 public:
  // False when the key holds nothing, or nothing readable as a flag.
  virtual bool getBooleanValue(const std::string& key) = 0;
  // Absent when the key holds nothing, or nothing readable as text.
  virtual std::optional<std::string> getStringValue(const std::string& key) = 0;
  virtual bool hasKey(const std::string& key) = 0;
  // A key that holds nothing is no error.
  virtual void removeValue(const std::string& key) = 0;
  // Each save replaces whatever the key held, text or flag.
  virtual void save(const std::string& key, bool flag) = 0;
  virtual void save(const std::string& key, const std::string& text) = 0;
  // Keeps a string literal from turning into a flag.
  void save(const std::string& key, const char* text) { save(key, std::string(text)); }
};

}  // namespace kestrune
