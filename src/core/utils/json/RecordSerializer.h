#pragma once

// The base of a record's serializer: holds the descriptor and runs the structure steps every
// record shares, so a record's serializer only says how each element is written and read.

#include <optional>
#include <vector>

#include "core/utils/json/JsonDecoder.h"
#include "core/utils/json/JsonEncoder.h"
#include "core/utils/json/MissingFieldException.h"
#include "core/utils/json/NullableSerializer.h"
#include "core/utils/json/Serializer.h"
#include "core/utils/json/UnknownFieldException.h"

namespace kestrune {

template <class T>
class RecordSerializer : public Serializer<T> {
 public:
  const SerialDescriptor& descriptor() const final { return descriptor_; }

 protected:
  explicit RecordSerializer(SerialDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

  // Begins the structure, lets writeElements(encoder) write the elements, ends it.
  template <class WriteElements>
  void writeStructure(JsonEncoder& encoder, WriteElements&& writeElements) const {
    encoder.beginStructure(descriptor_);
    writeElements(encoder);
    encoder.endStructure(descriptor_);
  }

  // An optional element: written only when present, or as null when the writer asks for defaults.
  template <class V>
  void writeOptionalElement(JsonEncoder& encoder, std::size_t index,
                            const NullableSerializer<V>& serializer,
                            const std::optional<V>& value) const {
    if (value || encoder.shouldEncodeElementDefault(descriptor_, index)) {
      encoder.encodeSerializableElement(descriptor_, index, serializer, value);
    }
  }

  // Reads the members in the reader's order: readElement(index) reads the element at a declared
  // index. Fails on an index outside the declared ones, and afterwards when a required element was
  // not seen; the caller builds the record only once this returns.
  template <class ReadElement>
  void readStructure(JsonDecoder& decoder, ReadElement&& readElement) const {
    decoder.beginStructure(descriptor_);
    std::vector<bool> seen(descriptor_.elementsCount(), false);
    for (int index;
         (index = decoder.decodeElementIndex(descriptor_)) != JsonDecoder::kDecodeDone;) {
      if (index < 0 || static_cast<std::size_t>(index) >= seen.size()) {
        throw UnknownFieldException(index);
      }
      readElement(static_cast<std::size_t>(index));
      seen[index] = true;
    }
    decoder.endStructure(descriptor_);
    MissingFieldException::throwIfMissing(descriptor_, seen);
  }

  const SerialDescriptor descriptor_;
};

}  // namespace kestrune
