#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/data/local/localStorage/UserDefaultsStorage.h"

namespace kestrune::platform {
class UserDefaults;
}

namespace kestrune {

// The contract over the defaults suite storageName + "_user_defaults". Building it opens
// nothing: the suite is opened at the first operation, once, and kept.
class UserDefaultsStorageImpl : public UserDefaultsStorage {
 public:
  explicit UserDefaultsStorageImpl(std::string storageName);

  using LocalStorage::save;
  bool getBooleanValue(const std::string& key) override;
  std::optional<std::string> getStringValue(const std::string& key) override;
  bool hasKey(const std::string& key) override;
  void removeValue(const std::string& key) override;
  void save(const std::string& key, bool flag) override;
  void save(const std::string& key, const std::string& text) override;
  void clear() override;

 private:
  // Throws IllegalStateException when the platform gives no suite for the name.
  platform::UserDefaults& userDefaults();

  const std::string storageName_;
  std::mutex mutex_;
  std::shared_ptr<platform::UserDefaults> userDefaults_;
};

}  // namespace kestrune
