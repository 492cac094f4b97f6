/*
 * Gives the host copies of the permission keys and flags, read through the base's ordered map.
 */
#include "kestrune/utils/platformTypes/permissionsMap/Permissions.h"

namespace kestrune::permissionsMap {

std::vector<std::string> Permissions::getAllKeys() const {
  std::vector<std::string> keys;
  // Reserving the map's size makes the copy a single allocation.
  keys.reserve(permissionMap().size());
  for (const auto& entry : permissionMap()) keys.push_back(entry.first);
  return keys;
}

OrderedMap<std::string, bool> Permissions::asDictionary() const { return permissionMap(); }

}  // namespace kestrune::permissionsMap
