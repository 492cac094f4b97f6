#pragma once

// The kit's JSON reader and writer: drives a record's serializer over nlohmann's insertion-ordered
// JSON tree. Make one per use with the settings its caller needs.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/utils/json/JsonDecoder.h"
#include "core/utils/json/JsonEncoder.h"
#include "core/utils/json/JsonSettings.h"

namespace kestrune {

class Json {
 public:
  explicit Json(JsonSettings settings = {}) : settings_(settings) {}

  const JsonSettings& settings() const noexcept { return settings_; }

  template <class T>
  nlohmann::ordered_json encodeToJsonElement(const Serializer<T>& serializer,
                                             const T& value) const {
    nlohmann::ordered_json tree;
    JsonEncoder encoder(tree, settings_);
    encoder.encodeSerializableValue(serializer, value);
    return tree;
  }

  template <class T>
  std::string encodeToString(const Serializer<T>& serializer, const T& value) const {
    return write(encodeToJsonElement(serializer, value));
  }

  template <class T>
  T decodeFromJsonElement(const Serializer<T>& serializer,
                          const nlohmann::ordered_json& tree) const {
    JsonDecoder decoder(tree, "$", settings_);
    return decoder.decodeSerializableValue(serializer);
  }

  template <class T>
  T decodeFromString(const Serializer<T>& serializer, std::string_view text) const {
    return decodeFromJsonElement(serializer, parse(text));
  }

  // Text of a tree, compact or indented as the settings say; invalid UTF-8 is written as U+FFFD.
  std::string write(const nlohmann::ordered_json& tree) const;
  // Parses text, keeping the order of object members; malformed JSON, or JSON nested deeper than
  // JsonTreeReader::maxDepth, gives a JsonDecodingException that never quotes the text.
  static nlohmann::ordered_json parse(std::string_view text);

 private:
  JsonSettings settings_;
};

}  // namespace kestrune
