#pragma once

#include <kestrune/KRSDKBase.h>

#include <string>

namespace kestrune {
namespace permissionsMap {
class BasePermissions;
}
namespace exported {
class KitObjects;
}
}  // namespace kestrune

// Consent permissions: permission key to accepted, kept in the order keys were first added.
// Use an instance from one thread at a time, and leave it unchanged while an update that was
// handed it has not delivered its result. Equality and hash are identity.
class KESTRUNE_EXPORT KRSDKBasePermissions : public KRSDKBase {
 public:
  // An empty map.
  KRSDKBasePermissions();
  // A map with the one key and its flag.
  KRSDKBasePermissions(const std::string& key, bool accepted);
  ~KRSDKBasePermissions() override;

  // Adds the key, or replaces the flag of a present key in its place.
  void addPermissionKey(const std::string& key, bool accepted);
  void clear();
  bool containsKeyKey(const std::string& key) const;
  // True when some key has this flag.
  bool containsValueValue(bool value) const;
  // The key's flag; false for an absent key as for a key stored with false.
  bool getPermissionKey(const std::string& key) const;
  bool isEmpty() const;
  // Removes the key; an absent key changes nothing.
  void removeKey(const std::string& key);

 protected:
  explicit KRSDKBasePermissions(std::shared_ptr<kestrune::permissionsMap::BasePermissions> map);
  kestrune::permissionsMap::BasePermissions& map() const { return *map_; }

 private:
  friend class kestrune::exported::KitObjects;
  std::shared_ptr<kestrune::permissionsMap::BasePermissions> map_;
};
