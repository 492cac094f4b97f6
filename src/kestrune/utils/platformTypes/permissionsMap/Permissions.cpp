#include "kestrune/utils/platformTypes/permissionsMap/Permissions.h"

namespace kestrune::permissionsMap {

std::vector<std::string> Permissions::getAllKeys() const {
  std::vector<std::string> keys;
  keys.reserve(permissionMap().size());
  for (const auto& entry : permissionMap()) keys.push_back(entry.first);
  return keys;
}

OrderedMap<std::string, bool> Permissions::asDictionary() const {
  OrderedMap<std::string, bool> dictionary;
  for (const auto& key : getAllKeys()) dictionary.insert_or_assign(key, getPermission(key));
  return dictionary;
}

}  // namespace kestrune::permissionsMap
