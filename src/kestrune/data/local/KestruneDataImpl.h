#pragma once

#include <memory>

#include "core/data/local/localStorage/LocalStorage.h"
#include "kestrune/data/local/KestruneData.h"

namespace kestrune {

// The customer data as three texts of the key-value store: the permissions and the users as
// compact JSON, the UMID as plain text.
class KestruneDataImpl : public KestruneData {
 public:
  explicit KestruneDataImpl(std::shared_ptr<LocalStorage> localStorage);

  OrderedMap<std::string, bool> getPermissions() override;
  std::optional<std::string> getUmid() override;
  std::optional<KRUser> getUserIdentifierByKey(const std::string& key) override;
  std::vector<KRUser> getUserIdentifiers() override;
  void removeUserIdentifiers() override;
  void savePermissions(const OrderedMap<std::string, bool>& permissions) override;
  void saveUmid(const std::string& umid) override;
  void saveUser(const std::vector<KRUser>& users) override;
  // Removes the users, the UMID and the permissions, in that order; cookies stay.
  void clear() override;

 private:
  const std::shared_ptr<LocalStorage> localStorage_;
};

}  // namespace kestrune
