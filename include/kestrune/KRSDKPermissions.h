#pragma once

#include <kestrune/KRSDKBasePermissions.h>

#include <map>
#include <string>
#include <vector>

namespace kestrune::permissionsMap {
class Permissions;
}

// The permissions map that the host hands to updatePermissions and reads back from
// getPermissions.
class KESTRUNE_EXPORT KRSDKPermissions : public KRSDKBasePermissions {
 public:
  // An empty map.
  KRSDKPermissions();
  ~KRSDKPermissions() override;

  // A new map of every key to its flag; later changes to this object leave it as it is.
  std::map<std::string, bool> asDictionary() const;
  // A new list of the keys in map order.
  std::vector<std::string> getAllKeys() const;

 private:
  friend class kestrune::exported::KitObjects;
  explicit KRSDKPermissions(std::shared_ptr<kestrune::permissionsMap::Permissions> map);
};
