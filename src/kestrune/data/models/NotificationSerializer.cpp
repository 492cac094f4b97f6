/*
 * Maps a notification entry to and from a JSON object with three required elements: name at index
 * 0, version at 1 and the list of permission names at 2. Every element is written on encode, and
 * none goes through the optional helper.
 */
#include "kestrune/data/models/NotificationSerializer.h"

#include "core/utils/json/ElementSerializers.h"

namespace kestrune {

NotificationSerializer::NotificationSerializer()
    : RecordSerializer(
          SerialDescriptor("com.mirelta.kestrune.data.models.Notification", SerialKind::Class,
                           {{"name", false}, {"version", false}, {"permissions", false}})) {}

const NotificationSerializer& NotificationSerializer::instance() {
  static const auto* const serializer = new NotificationSerializer();
  return *serializer;
}

std::vector<const SerializerBase*> NotificationSerializer::childSerializers() const {
  // Built once on first use and never freed; its order matches the descriptor.
  static const auto* const children = new std::vector<const SerializerBase*>{
      &StringSerializer::instance(), &IntSerializer::instance(), &elementSerializers::stringList()};
  return *children;
}

void NotificationSerializer::serialize(JsonEncoder& encoder, const Notification& value) const {
  writeStructure(encoder, [&](JsonEncoder& out) {
    out.encodeStringElement(descriptor_, 0, value.name());
    out.encodeIntElement(descriptor_, 1, value.version());
    out.encodeSerializableElement(descriptor_, 2, elementSerializers::stringList(),
                                  value.permissions());
  });
}

Notification NotificationSerializer::deserialize(JsonDecoder& decoder) const {
  std::string name;
  // The version starts at 0, so an entry whose elements are never read comes back with version 0,
  // an empty name and an empty list.
  int32_t version = 0;
  std::vector<std::string> permissions;
  readStructure(decoder, [&](std::size_t index) {
    if (index == 0) {
      name = decoder.decodeStringElement(descriptor_, 0);
    } else if (index == 1) {
      version = decoder.decodeIntElement(descriptor_, 1);
    } else {
      permissions =
          decoder.decodeSerializableElement(descriptor_, 2, elementSerializers::stringList());
    }
  });
  return Notification(std::move(name), version, std::move(permissions));
}

}  // namespace kestrune
