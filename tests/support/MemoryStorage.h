#pragma once

// An in-memory key-value store that records every save and removal and can be told to fail on a
// key, to show what the kit keeps when a store operation fails.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/data/local/localStorage/LocalStorage.h"
#include "core/utils/exception/IllegalStateException.h"

namespace kestrune::test {

class MemoryStorage : public LocalStorage {
 public:
  std::map<std::string, std::string> texts;
  std::vector<std::string> saved;
  std::vector<std::string> removed;
  std::set<std::string> failingSaves;
  std::set<std::string> failingReads;
  std::set<std::string> failingRemovals;

  using LocalStorage::save;
  bool getBooleanValue(const std::string& key) override { return getStringValue(key) == "true"; }
  std::optional<std::string> getStringValue(const std::string& key) override {
    failIf(failingReads, key);
    const auto found = texts.find(key);
    if (found == texts.end()) return std::nullopt;
    return found->second;
  }
  bool hasKey(const std::string& key) override { return texts.contains(key); }
  void removeValue(const std::string& key) override {
    failIf(failingRemovals, key);
    removed.push_back(key);
    texts.erase(key);
  }
  void save(const std::string& key, bool flag) override { save(key, flag ? "true" : "false"); }
  void save(const std::string& key, const std::string& text) override {
    failIf(failingSaves, key);
    saved.push_back(key);
    texts[key] = text;
  }
  void clear() override { texts.clear(); }

 private:
  static void failIf(const std::set<std::string>& failing, const std::string& key) {
    if (failing.contains(key)) throw IllegalStateException("Keychain error -25308: " + key);
  }
};

}  // namespace kestrune::test
