#pragma once

// The serializer of a map with text keys, written as a JSON object in the map's own order and read
// in the order of the JSON text (a repeated member keeps its first place and its last value).

#include <string>

#include "core/utils/json/JsonDecoder.h"
#include "core/utils/json/JsonEncoder.h"
#include "core/utils/json/Serializer.h"
#include "core/utils/record/OrderedMap.h"

namespace kestrune {

template <class V>
class MapSerializer final : public Serializer<OrderedMap<std::string, V>> {
 public:
  using Map = OrderedMap<std::string, V>;

  explicit MapSerializer(const Serializer<V>& value)
      : value_(value),
        descriptor_("Map<String, " + value.descriptor().serialName() + ">", SerialKind::Map) {}

  const SerialDescriptor& descriptor() const override { return descriptor_; }

  void serialize(JsonEncoder& encoder, const Map& map) const override {
    encoder.beginCollection(descriptor_);
    for (const auto& [key, value] : map) {
      JsonEncoder valueEncoder = encoder.mapValueEncoder(key);
      valueEncoder.encodeSerializableValue(value_, value);
    }
  }

  Map deserialize(JsonDecoder& decoder) const override {
    Map map;
    decoder.forEachMapEntry([&](const std::string& key, JsonDecoder& value) {
      map.insert_or_assign(key, value.decodeSerializableValue(value_));
    });
    return map;
  }

 private:
  const Serializer<V>& value_;
  SerialDescriptor descriptor_;
};

}  // namespace kestrune
