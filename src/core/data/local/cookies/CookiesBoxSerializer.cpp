/*
 * Turns a CookiesBox into and out of a JSON object with one member, the cookie list, and hands the
 * list itself to the shared list serializer made in the constructor. instance() gives out one
 * object. serialize and deserialize both address the member as element 0 of the descriptor.
 */
#include "core/data/local/cookies/CookiesBoxSerializer.h"

#include "core/data/local/cookies/CookieSerializer.h"

namespace kestrune {

CookiesBoxSerializer::CookiesBoxSerializer()
    : RecordSerializer(SerialDescriptor("com.mirelta.kestrune.core.data.local.cookies.CookiesBox",
                                        SerialKind::Class, {{"dataCookies", true}})),
      cookies_(CookieSerializer::instance()) {}

const CookiesBoxSerializer& CookiesBoxSerializer::instance() {
  // Built on the first call and never deleted, so the reference stays valid for the rest of the
  // process.
  static const auto* const serializer = new CookiesBoxSerializer();
  return *serializer;
}

std::vector<const SerializerBase*> CookiesBoxSerializer::childSerializers() const {
  return {&cookies_};
}

void CookiesBoxSerializer::serialize(JsonEncoder& encoder, const CookiesBox& value) const {
  writeStructure(encoder, [&](JsonEncoder& out) {
    if (!value.dataCookies().empty() || out.shouldEncodeElementDefault(descriptor_, 0)) {
      out.encodeSerializableElement(descriptor_, 0, cookies_, value.dataCookies());
    }
  });
}

CookiesBox CookiesBoxSerializer::deserialize(JsonDecoder& decoder) const {
  std::vector<Cookie> cookies;
  readStructure(decoder, [&](std::size_t index) {
    // Each element the reader meets replaces the list. With no member, the list stays empty.
    cookies = decoder.decodeSerializableElement(descriptor_, index, cookies_);
  });
  return CookiesBox(std::move(cookies));
}

}  // namespace kestrune
