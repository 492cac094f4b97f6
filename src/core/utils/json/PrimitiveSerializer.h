#pragma once

// The built-in serializers of a text, a 32-bit integer and a boolean value.

#include <cstdint>
#include <string>

#include "core/utils/json/Serializer.h"

namespace kestrune {

template <class T>
class PrimitiveSerializer final : public Serializer<T> {
 public:
  // One object per value kind, made on first use and never destroyed.
  static const PrimitiveSerializer& instance();
  const SerialDescriptor& descriptor() const override;
  void serialize(JsonEncoder& encoder, const T& value) const override;
  T deserialize(JsonDecoder& decoder) const override;

 private:
  PrimitiveSerializer();
  SerialDescriptor descriptor_;
};

using StringSerializer = PrimitiveSerializer<std::string>;
using IntSerializer = PrimitiveSerializer<int32_t>;
using BooleanSerializer = PrimitiveSerializer<bool>;

extern template class PrimitiveSerializer<std::string>;
extern template class PrimitiveSerializer<int32_t>;
extern template class PrimitiveSerializer<bool>;

}  // namespace kestrune
