/*
 * Gives the permissions record value semantics. Equality, hash and text all use the same two
 * fields in the same order, notification then permission. The serializer accessor hands out the
 * process-wide PermissionsSerializer.
 */
#include "kestrune/data/models/Permissions.h"

#include "core/utils/record/RecordHash.h"
#include "core/utils/record/RecordText.h"
#include "kestrune/data/models/PermissionsSerializer.h"

namespace kestrune::models {

bool Permissions::operator==(const Permissions& other) const {
  // The notification lists must match element by element and in order. The permission maps are
  // compared through sameEntries rather than their own ==.
  return notification_ == other.notification_ && sameEntries(permission_, other.permission_);
}

int32_t Permissions::hashCode() const { return recordHash::ofFields(notification_, permission_); }

std::string Permissions::toString() const {
  return "Permissions(notification=" + recordText::of(notification_) +
         ", permission=" + recordText::of(permission_) + ")";
}

const PermissionsSerializer& Permissions::serializer() { return PermissionsSerializer::instance(); }

}  // namespace kestrune::models
