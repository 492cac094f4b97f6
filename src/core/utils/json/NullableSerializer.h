/*
 * Wraps a serializer so that an empty optional is written as JSON null and a null read yields
 * nullopt. A present value goes straight to the inner serializer, and the descriptor is the inner
 * one's nullable copy.
 */
#pragma once

// The nullable variant of a serializer: absent is JSON null.

#include <optional>

#include "core/utils/json/JsonDecoder.h"
#include "core/utils/json/JsonEncoder.h"
#include "core/utils/json/Serializer.h"

namespace kestrune {

template <class T>
class NullableSerializer final : public Serializer<std::optional<T>> {
 public:
  explicit NullableSerializer(const Serializer<T>& inner)
      : inner_(inner), descriptor_(inner.descriptor().nullable()) {}

  const Serializer<T>& inner() const noexcept { return inner_; }
  const SerialDescriptor& descriptor() const override { return descriptor_; }

  void serialize(JsonEncoder& encoder, const std::optional<T>& value) const override {
    if (value) {
      encoder.encodeSerializableValue(inner_, *value);
    } else {
      encoder.encodeNull();
    }
  }

  std::optional<T> deserialize(JsonDecoder& decoder) const override {
    // When the mark reports null, the inner serializer is never called.
    if (!decoder.decodeNotNullMark()) return std::nullopt;
    return decoder.decodeSerializableValue(inner_);
  }

 private:
  const Serializer<T>& inner_;
  SerialDescriptor descriptor_;
};

}  // namespace kestrune
