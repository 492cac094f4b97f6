/*
 * Writes and reads ResponsePayload as a JSON object whose five members follow the descriptor's
 * order. serialize writes each field under its element index. deserialize starts from defaults and
 * fills each field as its index is read, whatever the order in the input, then builds the payload
 * at the end. The header map and the cookie list go through child serializers held as members.
 */
#include "core/data/remote/rest/response/wrappers/ResponsePayloadSerializer.h"

#include <optional>

#include "core/data/local/cookies/CookieSerializer.h"
#include "core/utils/json/PrimitiveSerializer.h"

namespace kestrune {

// Every element is marked not optional, which makes all five members required; the indices 0 to 4
// used below follow this list.
ResponsePayloadSerializer::ResponsePayloadSerializer()
    : RecordSerializer(SerialDescriptor(
          "com.mirelta.kestrune.core.data.remote.rest.response.wrappers.ResponsePayload",
          SerialKind::Class,
          {{"statusCode", false},
           {"headers", false},
           {"cookies", false},
           {"httpMethod", false},
           {"data", false}})),
      headers_(StringSerializer::instance()),
      cookies_(CookieSerializer::instance()) {}

const ResponsePayloadSerializer& ResponsePayloadSerializer::instance() {
  // Built once on first use and never destroyed, so the returned reference stays valid through
  // program exit.
  static const auto* const serializer = new ResponsePayloadSerializer();
  return *serializer;
}

std::vector<const SerializerBase*> ResponsePayloadSerializer::childSerializers() const {
  return {&IntSerializer::instance(), &headers_, &cookies_, &StringSerializer::instance(),
          &StringSerializer::instance()};
}

void ResponsePayloadSerializer::serialize(JsonEncoder& encoder,
                                          const ResponsePayload& value) const {
  writeStructure(encoder, [&](JsonEncoder& out) {
    out.encodeIntElement(descriptor_, 0, value.statusCode());
    out.encodeSerializableElement(descriptor_, 1, headers_, value.headers());
    out.encodeSerializableElement(descriptor_, 2, cookies_, value.cookies());
    out.encodeStringElement(descriptor_, 3, value.httpMethod());
    out.encodeStringElement(descriptor_, 4, value.data());
  });
}

ResponsePayload ResponsePayloadSerializer::deserialize(JsonDecoder& decoder) const {
  std::int32_t statusCode = 0;
  OrderedMap<std::string, std::string> headers;
  std::vector<Cookie> cookies;
  // Indices 3 and 4 share this array: texts[0] holds the method and texts[1] the body, passed in
  // that order to the constructor.
  std::string texts[2];
  readStructure(decoder, [&](std::size_t index) {
    switch (index) {
      case 0:
        statusCode = decoder.decodeIntElement(descriptor_, index);
        break;
      case 1:
        headers = decoder.decodeSerializableElement(descriptor_, index, headers_);
        break;
      case 2:
        cookies = decoder.decodeSerializableElement(descriptor_, index, cookies_);
        break;
      default:
        texts[index - 3] = decoder.decodeStringElement(descriptor_, index);
    }
  });
  return ResponsePayload(statusCode, std::move(headers), std::move(cookies), std::move(texts[0]),
                         std::move(texts[1]));
}

}  // namespace kestrune
