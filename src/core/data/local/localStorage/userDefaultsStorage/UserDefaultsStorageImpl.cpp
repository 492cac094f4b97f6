/*
 * Implements the storage contract on a platform defaults suite that userDefaults() opens on first
 * use, and every operation goes through it. Each write or removal is followed by synchronize().
 * clear() collects every key of the suite first, then removes them one at a time.
 */
#include "core/data/local/localStorage/userDefaultsStorage/UserDefaultsStorageImpl.h"

#include <utility>
#include <vector>

#include "core/utils/exception/IllegalStateException.h"
#include "platform/storage/UserDefaults.h"

namespace kestrune {

UserDefaultsStorageImpl::UserDefaultsStorageImpl(std::string storageName)
    : storageName_(std::move(storageName)) {}

platform::UserDefaults& UserDefaultsStorageImpl::userDefaults() {
  // The lock covers only the opening; callers use the returned reference after it is released.
  std::lock_guard lock(mutex_);
  if (!userDefaults_) {
    userDefaults_ = platform::UserDefaults::withSuiteName(storageName_ + "_user_defaults");
    // After a failure userDefaults_ stays null, so each later operation tries to open the suite
    // again and throws again if it still cannot.
    if (!userDefaults_) {
      throw IllegalStateException("No defaults suite for the name " + storageName_ +
                                  "_user_defaults");
    }
  }
  return *userDefaults_;
}

void UserDefaultsStorageImpl::save(const std::string& key, const std::string& text) {
  userDefaults().setObject(key, text);
  userDefaults().synchronize();
}

void UserDefaultsStorageImpl::save(const std::string& key, bool flag) {
  userDefaults().setBool(key, flag);
  userDefaults().synchronize();
}

std::optional<std::string> UserDefaultsStorageImpl::getStringValue(const std::string& key) {
  return userDefaults().stringForKey(key);
}

bool UserDefaultsStorageImpl::getBooleanValue(const std::string& key) {
  return userDefaults().boolForKey(key);
}

bool UserDefaultsStorageImpl::hasKey(const std::string& key) {
  return userDefaults().objectForKey(key).has_value();
}

void UserDefaultsStorageImpl::removeValue(const std::string& key) {
  userDefaults().removeObjectForKey(key);
  userDefaults().synchronize();
}

void UserDefaultsStorageImpl::clear() {
  std::vector<std::string> keys;
  // Keys are copied out first, so the removals below never act on the dictionary being walked.
  for (const auto& [key, value] : userDefaults().dictionaryRepresentation()) keys.push_back(key);
  for (const auto& key : keys) removeValue(key);
}

}  // namespace kestrune
