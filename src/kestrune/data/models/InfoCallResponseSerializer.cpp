/*
 * Maps the info answer model to and from a JSON object with the optional elements umid, state and
 * permissions, at indexes 0 to 2. Writing and reading both go through the record helpers, one
 * element at a time.
 */
#include "kestrune/data/models/InfoCallResponseSerializer.h"

#include "core/utils/json/ElementSerializers.h"

namespace kestrune {

InfoCallResponseSerializer::InfoCallResponseSerializer()
    : RecordSerializer(
          SerialDescriptor("com.mirelta.kestrune.data.models.InfoCallResponse", SerialKind::Class,
                           {{"umid", true}, {"state", true}, {"permissions", true}})) {}

const InfoCallResponseSerializer& InfoCallResponseSerializer::instance() {
  // A function-local static is built only once, even when the first calls run at the same time,
  // and it is never freed.
  static const auto* const serializer = new InfoCallResponseSerializer();
  return *serializer;
}

std::vector<const SerializerBase*> InfoCallResponseSerializer::childSerializers() const {
  static const auto* const children = new std::vector<const SerializerBase*>{
      &elementSerializers::nullableString(), &elementSerializers::nullableInt(),
      &elementSerializers::nullableBooleanMap()};
  return *children;
}

void InfoCallResponseSerializer::serialize(JsonEncoder& encoder,
                                           const InfoCallResponse& value) const {
  writeStructure(encoder, [&](JsonEncoder& out) {
    // Each element goes through writeOptionalElement with its index, in the same order as the
    // descriptor.
    writeOptionalElement(out, 0, elementSerializers::nullableString(), value.umid());
    writeOptionalElement(out, 1, elementSerializers::nullableInt(), value.state());
    writeOptionalElement(out, 2, elementSerializers::nullableBooleanMap(), value.permissions());
  });
}

InfoCallResponse InfoCallResponseSerializer::deserialize(JsonDecoder& decoder) const {
  std::optional<std::string> umid;
  std::optional<int32_t> state;
  std::optional<OrderedMap<std::string, bool>> permissions;
  // The locals start absent and change only when the callback gets their index, so a body without
  // "state" yields no state.
  readStructure(decoder, [&](std::size_t index) {
    if (index == 0) {
      umid =
          decoder.decodeSerializableElement(descriptor_, 0, elementSerializers::nullableString());
    } else if (index == 1) {
      state = decoder.decodeSerializableElement(descriptor_, 1, elementSerializers::nullableInt());
    } else {
      permissions = decoder.decodeSerializableElement(descriptor_, 2,
                                                      elementSerializers::nullableBooleanMap());
    }
  });
  return InfoCallResponse(std::move(umid), state, std::move(permissions));
}

}  // namespace kestrune
