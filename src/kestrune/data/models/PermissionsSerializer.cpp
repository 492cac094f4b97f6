/*
 * Maps Permissions to and from JSON as a two-element structure, with index 0 the notification list
 * and index 1 the permission flag map, both marked not optional in the descriptor. The record
 * serializer and the list serializer are each built on first use and kept for the process.
 * serialize writes both elements in index order. deserialize fills two locals by whatever index
 * the decoder reports, then builds the record from them.
 */
#include "kestrune/data/models/PermissionsSerializer.h"

#include "core/utils/json/ElementSerializers.h"
#include "kestrune/data/models/NotificationSerializer.h"

namespace kestrune::models {

namespace {

// Built once from the notification serializer and never freed, so every caller gets a reference
// that stays valid.
const ListSerializer<Notification>& notificationList() {
  static const auto* const serializer = new ListSerializer(Notification::serializer());
  return *serializer;
}

}  // namespace

PermissionsSerializer::PermissionsSerializer()
    : RecordSerializer(SerialDescriptor("com.mirelta.kestrune.data.models.Permissions",
                                        SerialKind::Class,
                                        {{"notification", false}, {"permission", false}})) {}

// Same pattern as notificationList: one object for the process, never deleted.
const PermissionsSerializer& PermissionsSerializer::instance() {
  static const auto* const serializer = new PermissionsSerializer();
  return *serializer;
}

// The order must match the descriptor's indices, with slot 0 the notification list and slot 1 the
// boolean map.
std::vector<const SerializerBase*> PermissionsSerializer::childSerializers() const {
  static const auto* const children = new std::vector<const SerializerBase*>{
      &notificationList(), &elementSerializers::booleanMap()};
  return *children;
}

void PermissionsSerializer::serialize(JsonEncoder& encoder, const Permissions& value) const {
  writeStructure(encoder, [&](JsonEncoder& out) {
    out.encodeSerializableElement(descriptor_, 0, notificationList(), value.notification());
    out.encodeSerializableElement(descriptor_, 1, elementSerializers::booleanMap(),
                                  value.permission());
  });
}

Permissions PermissionsSerializer::deserialize(JsonDecoder& decoder) const {
  std::vector<Notification> notification;
  OrderedMap<std::string, bool> permission;
  readStructure(decoder, [&](std::size_t index) {
    // Any index other than 0 is taken as the permission map. If readStructure never reports an
    // index, that local reaches the record still default-constructed.
    if (index == 0) {
      notification = decoder.decodeSerializableElement(descriptor_, 0, notificationList());
    } else {
      permission =
          decoder.decodeSerializableElement(descriptor_, 1, elementSerializers::booleanMap());
    }
  });
  return Permissions(std::move(notification), std::move(permission));
}

}  // namespace kestrune::models
