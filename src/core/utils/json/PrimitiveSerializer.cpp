/*
 * Implements the three built-in value serializers by overloading. Each T picks its descriptor,
 * encoder call and decoder call from the functions in the anonymous namespace. The class is
 * explicitly instantiated only for std::string, int32_t and bool, so no other T has member
 * definitions.
 */
#include "core/utils/json/PrimitiveSerializer.h"

#include "core/utils/json/JsonDecoder.h"
#include "core/utils/json/JsonEncoder.h"

namespace kestrune {

namespace {

// The null T* only selects the overload and is never dereferenced.
SerialDescriptor descriptorOf(const std::string*) {
  return SerialDescriptor("String", SerialKind::String);
}
SerialDescriptor descriptorOf(const int32_t*) { return SerialDescriptor("Int", SerialKind::Int); }
SerialDescriptor descriptorOf(const bool*) {
  return SerialDescriptor("Boolean", SerialKind::Boolean);
}

void encode(JsonEncoder& encoder, const std::string& value) { encoder.encodeString(value); }
void encode(JsonEncoder& encoder, int32_t value) { encoder.encodeInt(value); }
void encode(JsonEncoder& encoder, bool value) { encoder.encodeBoolean(value); }

void decode(const JsonDecoder& decoder, std::string& value) { value = decoder.decodeString(); }
void decode(const JsonDecoder& decoder, int32_t& value) { value = decoder.decodeInt(); }
void decode(const JsonDecoder& decoder, bool& value) { value = decoder.decodeBoolean(); }

}  // namespace

template <class T>
PrimitiveSerializer<T>::PrimitiveSerializer()
    : descriptor_(descriptorOf(static_cast<T*>(nullptr))) {}

template <class T>
const PrimitiveSerializer<T>& PrimitiveSerializer<T>::instance() {
  // Allocated once and never deleted, so the returned reference stays valid even during static
  // destruction. C++ initializes a function-local static exactly once, even when first calls race.
  static const auto* const serializer = new PrimitiveSerializer();
  return *serializer;
}

template <class T>
const SerialDescriptor& PrimitiveSerializer<T>::descriptor() const {
  return descriptor_;
}

template <class T>
void PrimitiveSerializer<T>::serialize(JsonEncoder& encoder, const T& value) const {
  encode(encoder, value);
}

template <class T>
T PrimitiveSerializer<T>::deserialize(JsonDecoder& decoder) const {
  T value{};
  decode(decoder, value);
  return value;
}

template class PrimitiveSerializer<std::string>;
template class PrimitiveSerializer<int32_t>;
template class PrimitiveSerializer<bool>;

}  // namespace kestrune
