#pragma once

// The reader side a serializer talks to: reads values and record elements from a JSON tree and
// tracks the JSON path ("$", "$.member", "$.list[2]") for its error texts.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/utils/json/JsonSettings.h"
#include "core/utils/json/MissingFieldException.h"
#include "core/utils/json/Serializer.h"

namespace kestrune {

class JsonDecoder {
 public:
  static constexpr int kDecodeDone = -1;

  JsonDecoder(const nlohmann::ordered_json& node, std::string path, const JsonSettings& settings);

  const std::string& path() const noexcept { return path_; }

  std::string decodeString() const;
  int32_t decodeInt() const;
  bool decodeBoolean() const;
  // False when the value is JSON null.
  bool decodeNotNullMark() const;
  template <class T>
  T decodeSerializableValue(const Serializer<T>& serializer) {
    try {
      return serializer.deserialize(*this);
    } catch (const MissingFieldException& missing) {
      if (missing.hasPath()) throw;
      throw missing.atPath(path_);
    }
  }

  // A record: members are handed out in the order they stand in the JSON text.
  void beginStructure(const SerialDescriptor& descriptor);
  // This reader never promises the declared order.
  bool decodeSequentially() const noexcept { return false; }
  // The declared index of the next member, or kDecodeDone. Members the record does not declare
  // are skipped or refused, as the settings say.
  int decodeElementIndex(const SerialDescriptor& descriptor);
  std::string decodeStringElement(const SerialDescriptor& descriptor, std::size_t index) const;
  int32_t decodeIntElement(const SerialDescriptor& descriptor, std::size_t index) const;
  template <class T>
  T decodeSerializableElement(const SerialDescriptor& descriptor, std::size_t index,
                              const Serializer<T>& serializer) const {
    JsonDecoder element = elementDecoder(descriptor, index);
    return element.decodeSerializableValue(serializer);
  }
  void endStructure(const SerialDescriptor& descriptor);

  // A list (JSON array) or a map with text keys (JSON object, in the order of the text).
  template <class Visit>
  void forEachListElement(Visit&& visit) const {
    expect(node_->is_array(), "array");
    std::size_t index = 0;
    for (const auto& element : *node_) {
      JsonDecoder decoder(element, path_ + "[" + std::to_string(index++) + "]", *settings_);
      visit(decoder);
    }
  }
  template <class Visit>
  void forEachMapEntry(Visit&& visit) const {
    expect(node_->is_object(), "object");
    for (const auto& [key, value] : node_->items()) {
      JsonDecoder decoder(value, memberPath(key), *settings_);
      visit(key, decoder);
    }
  }

 private:
  JsonDecoder elementDecoder(const SerialDescriptor& descriptor, std::size_t index) const;
  std::string memberPath(const std::string& name) const;
  void expect(bool matches, const char* what) const;

  const nlohmann::ordered_json* node_;
  std::string path_;
  const JsonSettings* settings_;
  nlohmann::ordered_json::const_iterator nextMember_;
  const nlohmann::ordered_json* currentMember_ = nullptr;
  std::size_t currentIndex_ = 0;
};

}  // namespace kestrune
