#pragma once

#include <string>
#include <vector>

#include "core/utils/record/OrderedMap.h"
#include "kestrune/utils/platformTypes/permissionsMap/BasePermissions.h"

namespace kestrune::permissionsMap {

// The permissions map the host passes in and reads back.
class Permissions : public BasePermissions {
 public:
  Permissions() = default;

  // A new list of the keys in map order; later changes to the map leave it as it is.
  std::vector<std::string> getAllKeys() const;
  // A new map of every key to its flag, in map order; shares nothing with this object.
  OrderedMap<std::string, bool> asDictionary() const;
};

}  // namespace kestrune::permissionsMap
