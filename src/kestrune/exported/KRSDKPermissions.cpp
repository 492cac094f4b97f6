/*
 * Exposes a kit Permissions map to the host; each constructor only takes a Permissions, which is
 * what lets both readers cast the stored map back to that type.
 */
#include <kestrune/KRSDKPermissions.h>

#include "kestrune/utils/platformTypes/permissionsMap/Permissions.h"

KRSDKPermissions::KRSDKPermissions()
    : KRSDKPermissions(std::make_shared<kestrune::permissionsMap::Permissions>()) {}

KRSDKPermissions::KRSDKPermissions(std::shared_ptr<kestrune::permissionsMap::Permissions> map)
    : KRSDKBasePermissions(std::move(map)) {}

KRSDKPermissions::~KRSDKPermissions() = default;

std::map<std::string, bool> KRSDKPermissions::asDictionary() const {
  const auto entries =
      static_cast<const kestrune::permissionsMap::Permissions&>(map()).asDictionary();
  // std::map sorts by key, so the host's dictionary drops the kit map's insertion order.
  return std::map<std::string, bool>(entries.begin(), entries.end());
}

std::vector<std::string> KRSDKPermissions::getAllKeys() const {
  return static_cast<const kestrune::permissionsMap::Permissions&>(map()).getAllKeys();
}
