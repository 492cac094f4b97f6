#pragma once

// The writer side a serializer talks to: writes values and record elements into a JSON tree whose
// objects keep insertion order.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/utils/json/JsonSettings.h"
#include "core/utils/json/Serializer.h"

namespace kestrune {

class JsonEncoder {
 public:
  JsonEncoder(nlohmann::ordered_json& node, const JsonSettings& settings);

  void encodeString(std::string_view value);
  void encodeInt(int32_t value);
  void encodeBoolean(bool value);
  void encodeNull();
  template <class T>
  void encodeSerializableValue(const Serializer<T>& serializer, const T& value) {
    serializer.serialize(*this, value);
  }

  // A record: an object whose members are the elements, by their declared names.
  void beginStructure(const SerialDescriptor& descriptor);
  void endStructure(const SerialDescriptor& descriptor);
  // Whether an absent optional element is written (as null) rather than left out.
  bool shouldEncodeElementDefault(const SerialDescriptor& descriptor, std::size_t index) const;
  void encodeStringElement(const SerialDescriptor& descriptor, std::size_t index,
                           std::string_view value);
  void encodeIntElement(const SerialDescriptor& descriptor, std::size_t index, int32_t value);
  template <class T>
  void encodeSerializableElement(const SerialDescriptor& descriptor, std::size_t index,
                                 const Serializer<T>& serializer, const T& value) {
    JsonEncoder element = elementEncoder(descriptor, index);
    serializer.serialize(element, value);
  }

  // A list (JSON array) or a map with text keys (JSON object, written in the map's order; each
  // key is handed over once).
  void beginCollection(const SerialDescriptor& descriptor);
  JsonEncoder listElementEncoder();
  JsonEncoder mapValueEncoder(const std::string& key);

 private:
  JsonEncoder elementEncoder(const SerialDescriptor& descriptor, std::size_t index);

  nlohmann::ordered_json* node_;
  const JsonSettings* settings_;
};

}  // namespace kestrune
