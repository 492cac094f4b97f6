#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/data/local/localStorage/KeychainStorage.h"
#include "platform/storage/Keychain.h"

namespace kestrune {

// Each key is one generic-password item of the keychain, in one service per store: a text as its
// UTF-8 bytes, a flag as a keyed archive of a boolean number. Takes no lock; every operation but
// clear() is one keychain call on the caller's thread, a save one atomic add-or-update.
class KeychainStorageImpl : public KeychainStorage {
 public:
  using Attribute = std::pair<std::string, platform::KeychainValue>;

  // The item class first, then the pairs in order; a repeated attribute replaces its value in
  // place.
  explicit KeychainStorageImpl(const std::vector<Attribute>& attributes);
  // The service storageName + "_encrypted_user_defaults".
  explicit KeychainStorageImpl(const std::string& storageName);

  using LocalStorage::save;
  bool getBooleanValue(const std::string& key) override;
  std::optional<std::string> getStringValue(const std::string& key) override;
  bool hasKey(const std::string& key) override;
  void removeValue(const std::string& key) override;
  void save(const std::string& key, bool flag) override;
  void save(const std::string& key, const std::string& text) override;
  void clear() override;

  const platform::KeychainDictionary& baseQuery() const noexcept { return baseQuery_; }

 protected:
  // Status 0 and the accepted ones pass; any other throws IllegalStateException "Keychain error
  // <status>: <system text or Unknown error>".
  static void checkKeychainStatus(platform::KeychainStatus status,
                                  std::initializer_list<platform::KeychainStatus> accepted);
  // The account names of the service's items, in keychain order, without duplicates.
  std::vector<std::string> keys() const;
  // True unless the keychain reports the item missing; no other status is checked.
  bool itemExists(const std::string& key) const;

 private:
  platform::KeychainDictionary query(std::initializer_list<Attribute> entries) const;
  std::optional<platform::KeychainData> readData(const std::string& key) const;
  void addOrUpdate(const std::string& key, platform::KeychainData data);

  platform::KeychainDictionary baseQuery_;
};

}  // namespace kestrune
