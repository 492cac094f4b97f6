/*
 * Wraps a BasePermissions map behind the exported permissions type, and every member forwards to
 * that map. The map is held by shared pointer, so a wrapper built from an existing map sees and
 * makes the same changes as the map's other holders.
 */
#include <kestrune/KRSDKBasePermissions.h>

#include "kestrune/utils/platformTypes/permissionsMap/BasePermissions.h"

KRSDKBasePermissions::KRSDKBasePermissions()
    : map_(std::make_shared<kestrune::permissionsMap::BasePermissions>()) {}

// Makes a new map from a single key and its accepted flag.
KRSDKBasePermissions::KRSDKBasePermissions(const std::string& key, bool accepted)
    : map_(std::make_shared<kestrune::permissionsMap::BasePermissions>(key, accepted)) {}

// Keeps the given pointer as it is. It must not be null, since every member dereferences it.
KRSDKBasePermissions::KRSDKBasePermissions(
    std::shared_ptr<kestrune::permissionsMap::BasePermissions> map)
    : map_(std::move(map)) {}

KRSDKBasePermissions::~KRSDKBasePermissions() = default;

void KRSDKBasePermissions::addPermissionKey(const std::string& key, bool accepted) {
  // Goes to the shared map, so every holder of this map sees the new entry.
  map_->addPermission(key, accepted);
}

void KRSDKBasePermissions::clear() { map_->clear(); }

bool KRSDKBasePermissions::containsKeyKey(const std::string& key) const {
  return map_->containsKey(key);
}

bool KRSDKBasePermissions::containsValueValue(bool value) const {
  return map_->containsValue(value);
}

bool KRSDKBasePermissions::getPermissionKey(const std::string& key) const {
  // The result for a key that is not in the map is whatever BasePermissions returns.
  return map_->getPermission(key);
}

bool KRSDKBasePermissions::isEmpty() const { return map_->isEmpty(); }

void KRSDKBasePermissions::removeKey(const std::string& key) { map_->remove(key); }
