/*
 * Stores consent flags in an OrderedMap; every query is a lookup in it or a full scan of it.
 */
#include "kestrune/utils/platformTypes/permissionsMap/BasePermissions.h"

#include <algorithm>

namespace kestrune::permissionsMap {

namespace {
// Room reserved up front; it is not a limit, because the map grows past it.
constexpr std::size_t kInitialCapacity = 8;
}

BasePermissions::BasePermissions() { permissionMap_.reserve(kInitialCapacity); }

BasePermissions::BasePermissions(const std::string& key, bool accepted) : BasePermissions() {
  addPermission(key, accepted);
}

void BasePermissions::addPermission(const std::string& key, bool accepted) {
  permissionMap_.insert_or_assign(key, accepted);
}

bool BasePermissions::getPermission(const std::string& key) const {
  const auto found = permissionMap_.find(key);
  // An absent key and a stored false both give false; only containsKey tells them apart.
  return found != permissionMap_.end() && found->second;
}

bool BasePermissions::containsKey(const std::string& key) const {
  return permissionMap_.find(key) != permissionMap_.end();
}

bool BasePermissions::containsValue(bool value) const {
  // A linear scan; an empty map gives false for either value.
  return std::any_of(permissionMap_.begin(), permissionMap_.end(),
                     [value](const auto& entry) { return entry.second == value; });
}

bool BasePermissions::isEmpty() const { return permissionMap_.empty(); }

void BasePermissions::remove(const std::string& key) { permissionMap_.erase(key); }

void BasePermissions::clear() { permissionMap_.clear(); }

}  // namespace kestrune::permissionsMap
