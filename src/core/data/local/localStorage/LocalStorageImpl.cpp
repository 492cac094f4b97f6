/*
 * Forwards every storage operation to one backend, which initializer_ makes on the first
 * operation; here it returns the keychain store given to the constructor. std::call_once makes
 * that creation happen once even when threads race, and later calls reuse localStorage_.
 */
#include "core/data/local/localStorage/LocalStorageImpl.h"

#include <utility>

namespace kestrune {

LocalStorageImpl::LocalStorageImpl(std::shared_ptr<UserDefaultsStorage> userDefaultsStorage,
                                   std::shared_ptr<KeychainStorage> keychainStorage)
    : initializer_([userDefaults = std::move(userDefaultsStorage),
                    keychain = std::move(keychainStorage)]() -> std::shared_ptr<LocalStorage> {
        return keychain;
      }) {}

LocalStorage& LocalStorageImpl::localStorage() {
  // If the initializer throws, the flag stays unset and the next operation tries again.
  std::call_once(created_, [this] { localStorage_ = initializer_(); });
  return *localStorage_;
}

bool LocalStorageImpl::getBooleanValue(const std::string& key) {
  return localStorage().getBooleanValue(key);
}

std::optional<std::string> LocalStorageImpl::getStringValue(const std::string& key) {
  return localStorage().getStringValue(key);
}

bool LocalStorageImpl::hasKey(const std::string& key) { return localStorage().hasKey(key); }

void LocalStorageImpl::removeValue(const std::string& key) { localStorage().removeValue(key); }

void LocalStorageImpl::save(const std::string& key, bool flag) { localStorage().save(key, flag); }

void LocalStorageImpl::save(const std::string& key, const std::string& text) {
  localStorage().save(key, text);
}

void LocalStorageImpl::clear() { localStorage().clear(); }

}  // namespace kestrune
