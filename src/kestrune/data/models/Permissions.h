/*
 * Declares the value record sent as the info update body: a list of notifications and an ordered
 * map from permission names to flags. The constructor takes both by value and moves them in, and
 * the accessors only read them back through const references.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/utils/record/OrderedMap.h"
#include "kestrune/data/models/Notification.h"

namespace kestrune::models {

// Forward-declared so this header need not include the serializer header, which includes this one.
class PermissionsSerializer;

// The info update body: the notification entries and the permission flags.
class Permissions {
 public:
  Permissions(std::vector<Notification> notification, OrderedMap<std::string, bool> permission)
      : notification_(std::move(notification)), permission_(std::move(permission)) {}

  const std::vector<Notification>& notification() const noexcept { return notification_; }
  const OrderedMap<std::string, bool>& permission() const noexcept { return permission_; }

  bool operator==(const Permissions& other) const;
  int32_t hashCode() const;
  std::string toString() const;

  static const PermissionsSerializer& serializer();

 private:
  std::vector<Notification> notification_;
  OrderedMap<std::string, bool> permission_;
};

}  // namespace kestrune::models
