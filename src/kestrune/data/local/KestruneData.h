#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/data/local/localStorage/BaseLocalStorage.h"
#include "core/utils/record/OrderedMap.h"
#include "kestrune/data/models/KRUser.h"

namespace kestrune {

// The customer data the service hands out, kept across launches: the consent permissions, the
// identified users and the UMID. Store failures pass through unchanged; a stored text that does
// not decode makes only its getter throw and stays stored.
class KestruneData : public BaseLocalStorage {
 public:
  // Empty when nothing is stored; in stored order.
  virtual OrderedMap<std::string, bool> getPermissions() = 0;
  virtual std::optional<std::string> getUmid() = 0;
  // The first stored user of exactly that type.
  virtual std::optional<KRUser> getUserIdentifierByKey(const std::string& key) = 0;
  // Empty when nothing is stored; in stored order.
  virtual std::vector<KRUser> getUserIdentifiers() = 0;
  virtual void removeUserIdentifiers() = 0;
  // Replaces the stored permissions as a whole.
  virtual void savePermissions(const OrderedMap<std::string, bool>& permissions) = 0;
  virtual void saveUmid(const std::string& umid) = 0;
  // Replaces the stored users with these, in order, duplicates kept.
  virtual void saveUser(const std::vector<KRUser>& users) = 0;
};

}  // namespace kestrune
