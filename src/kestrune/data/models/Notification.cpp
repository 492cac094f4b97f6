/*
 * Gives the notification entry its hash over name, version and permission list, its text form and
 * access to its shared serializer.
 */
#include "kestrune/data/models/Notification.h"

#include "core/utils/record/RecordHash.h"
#include "core/utils/record/RecordText.h"
#include "kestrune/data/models/NotificationSerializer.h"

namespace kestrune {

int32_t Notification::hashCode() const {
  return recordHash::ofFields(name_, version_, permissions_);
}

std::string Notification::toString() const {
  return "Notification(name=" + recordText::of(name_) + ", version=" + recordText::of(version_) +
         ", permissions=" + recordText::of(permissions_) + ")";
}

const NotificationSerializer& Notification::serializer() {
  return NotificationSerializer::instance();
}

}  // namespace kestrune
