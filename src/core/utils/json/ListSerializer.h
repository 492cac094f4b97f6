/*
 * Writes a std::vector as a JSON list by handing each element, in index order, to the element
 * serializer through its own element encoder. It reads a list back by appending each decoded
 * element in the order the reader yields them.
 */
#pragma once

// The serializer of a list, over its element serializer; the list keeps its order both ways.

#include <vector>

#include "core/utils/json/JsonDecoder.h"
#include "core/utils/json/JsonEncoder.h"
#include "core/utils/json/Serializer.h"

namespace kestrune {

template <class T>
class ListSerializer final : public Serializer<std::vector<T>> {
 public:
  // The serial name wraps the element's name, so an element serializer named "Int" gives
  // "List<Int>".
  explicit ListSerializer(const Serializer<T>& element)
      : element_(element),
        descriptor_("List<" + element.descriptor().serialName() + ">", SerialKind::List) {}

  const Serializer<T>& elementSerializer() const noexcept { return element_; }
  const SerialDescriptor& descriptor() const override { return descriptor_; }

  void serialize(JsonEncoder& encoder, const std::vector<T>& list) const override {
    encoder.beginCollection(descriptor_);
    for (const auto& element : list) {
      JsonEncoder elementEncoder = encoder.listElementEncoder();
      elementEncoder.encodeSerializableValue(element_, element);
    }
  }

  std::vector<T> deserialize(JsonDecoder& decoder) const override {
    std::vector<T> list;
    decoder.forEachListElement(
        [&](JsonDecoder& element) { list.push_back(element.decodeSerializableValue(element_)); });
    return list;
  }

 private:
  // Held by reference, so the element serializer must outlive this list serializer.
  const Serializer<T>& element_;
  SerialDescriptor descriptor_;
};

}  // namespace kestrune
