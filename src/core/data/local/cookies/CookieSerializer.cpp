/*
 * Maps Cookie to and from JSON as a record of key, value and an optional expiresIn, through one
 * shared serializer. Element indices 0 to 2 follow the descriptor's order, and childSerializers,
 * serialize and deserialize all depend on it.
 */
#include "core/data/local/cookies/CookieSerializer.h"

#include "core/utils/json/ElementSerializers.h"

namespace kestrune {

CookieSerializer::CookieSerializer()
    : RecordSerializer(SerialDescriptor("com.mirelta.kestrune.core.data.local.cookies.Cookie",
                                        SerialKind::Class,
                                        {{"key", false}, {"value", false}, {"expiresIn", true}})) {}

const CookieSerializer& CookieSerializer::instance() {
  // Allocated once and never deleted, so the reference stays valid during static destruction; the
  // function-local static makes construction happen once across threads.
  static const auto* const serializer = new CookieSerializer();
  return *serializer;
}

std::vector<const SerializerBase*> CookieSerializer::childSerializers() const {
  return {&StringSerializer::instance(), &StringSerializer::instance(),
          &elementSerializers::nullableString()};
}

void CookieSerializer::serialize(JsonEncoder& encoder, const Cookie& value) const {
  writeStructure(encoder, [&](JsonEncoder& out) {
    out.encodeStringElement(descriptor_, 0, value.key());
    out.encodeStringElement(descriptor_, 1, value.value());
    writeOptionalElement(out, 2, elementSerializers::nullableString(), value.expiresIn());
  });
}

Cookie CookieSerializer::deserialize(JsonDecoder& decoder) const {
  std::string texts[2];
  std::optional<std::string> expiresIn;
  readStructure(decoder, [&](std::size_t index) {
    if (index < 2) {
      // texts[0] receives key and texts[1] value; any other index is expiresIn, read as a nullable
      // string.
      texts[index] = decoder.decodeStringElement(descriptor_, index);
    } else {
      expiresIn = decoder.decodeSerializableElement(descriptor_, index,
                                                    elementSerializers::nullableString());
    }
  });
  return Cookie(std::move(texts[0]), std::move(texts[1]), std::move(expiresIn));
}

}  // namespace kestrune
