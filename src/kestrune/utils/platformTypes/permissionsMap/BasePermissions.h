#pragma once

#include <string>

#include "core/utils/record/OrderedMap.h"

namespace kestrune::permissionsMap {

// Consent permissions: permission key to accepted, in the order keys were first added. An object
// is used from one thread at a time; equality is identity.
class BasePermissions {
 public:
  BasePermissions();
  BasePermissions(const std::string& key, bool accepted);
  virtual ~BasePermissions() = default;

  // Adds the key, or replaces the flag of a present key in its place.
  void addPermission(const std::string& key, bool accepted);
  // The stored flag; false for an absent key.
  bool getPermission(const std::string& key) const;
  bool containsKey(const std::string& key) const;
  bool containsValue(bool value) const;
  bool isEmpty() const;
  // An absent key changes nothing; a key added again later goes to the end.
  void remove(const std::string& key);
  void clear();

  // Read access for the customer-data service.
  const OrderedMap<std::string, bool>& permissionMap() const noexcept { return permissionMap_; }

 private:
  OrderedMap<std::string, bool> permissionMap_;
};

}  // namespace kestrune::permissionsMap
