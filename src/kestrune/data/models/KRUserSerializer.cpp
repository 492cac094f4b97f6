/*
 * Maps the user model to and from a JSON object with two required string elements, userIdType at
 * index 0 and userId at index 1.
 */
#include "kestrune/data/models/KRUserSerializer.h"

#include "core/utils/json/PrimitiveSerializer.h"

namespace kestrune {

KRUserSerializer::KRUserSerializer()
    : RecordSerializer(SerialDescriptor("com.mirelta.kestrune.data.models.KRUser",
                                        SerialKind::Class,
                                        {{"userIdType", false}, {"userId", false}})) {}

const KRUserSerializer& KRUserSerializer::instance() {
  static const auto* const serializer = new KRUserSerializer();
  return *serializer;
}

std::vector<const SerializerBase*> KRUserSerializer::childSerializers() const {
  // Built anew on every call, unlike the cached child lists of the other serializers.
  return {&StringSerializer::instance(), &StringSerializer::instance()};
}

void KRUserSerializer::serialize(JsonEncoder& encoder, const KRUser& value) const {
  writeStructure(encoder, [&](JsonEncoder& out) {
    out.encodeStringElement(descriptor_, 0, value.userIdType());
    out.encodeStringElement(descriptor_, 1, value.userId());
  });
}

KRUser KRUserSerializer::deserialize(JsonDecoder& decoder) const {
  // Each string the decoder reports is stored at its own index, and one it never reports stays
  // empty.
  std::string fields[2];
  readStructure(decoder, [&](std::size_t index) {
    fields[index] = decoder.decodeStringElement(descriptor_, index);
  });
  return KRUser(std::move(fields[0]), std::move(fields[1]));
}

}  // namespace kestrune
