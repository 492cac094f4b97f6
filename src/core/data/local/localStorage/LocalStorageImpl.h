#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/data/local/localStorage/KeychainStorage.h"
#include "core/data/local/localStorage/LocalStorage.h"
#include "core/data/local/localStorage/UserDefaultsStorage.h"

namespace kestrune {

// The store the kit is given: forwards every operation to one backend, chosen at the first
// operation and kept for the life of the process. That backend is always the keychain store; the
// user-defaults store is held but never called.
class LocalStorageImpl : public LocalStorage {
 public:
  LocalStorageImpl(std::shared_ptr<UserDefaultsStorage> userDefaultsStorage,
                   std::shared_ptr<KeychainStorage> keychainStorage);

  using LocalStorage::save;
  bool getBooleanValue(const std::string& key) override;
  std::optional<std::string> getStringValue(const std::string& key) override;
  bool hasKey(const std::string& key) override;
  void removeValue(const std::string& key) override;
  void save(const std::string& key, bool flag) override;
  void save(const std::string& key, const std::string& text) override;
  void clear() override;

 private:
  LocalStorage& localStorage();

  std::function<std::shared_ptr<LocalStorage>()> initializer_;
  std::once_flag created_;
  std::shared_ptr<LocalStorage> localStorage_;
};

}  // namespace kestrune
