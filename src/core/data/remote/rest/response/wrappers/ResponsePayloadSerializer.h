/*
 * Declares the singleton serializer for ResponsePayload. Only instance() reaches the private
 * constructor. childSerializers lists the element serializers in descriptor order. The map and
 * list serializers are kept as members, so their addresses stay valid as long as the serializer
 * lives.
 */
#pragma once

#include <string>
#include <vector>

#include "core/data/local/cookies/Cookie.h"
#include "core/data/remote/rest/response/wrappers/ResponsePayload.h"
#include "core/utils/json/ListSerializer.h"
#include "core/utils/json/MapSerializer.h"
#include "core/utils/json/RecordSerializer.h"

namespace kestrune {

// {"statusCode":..,"headers":{..},"cookies":[..],"httpMethod":..,"data":..}, every member required.
class ResponsePayloadSerializer final : public RecordSerializer<ResponsePayload> {
 public:
  static const ResponsePayloadSerializer& instance();

  std::vector<const SerializerBase*> childSerializers() const;
  void serialize(JsonEncoder& encoder, const ResponsePayload& value) const override;
  ResponsePayload deserialize(JsonDecoder& decoder) const override;

 private:
  ResponsePayloadSerializer();

  const MapSerializer<std::string> headers_;
  const ListSerializer<Cookie> cookies_;
};

}  // namespace kestrune
