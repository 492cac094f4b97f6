#pragma once

// The serializer base types: one serializer object per record (and per built-in value kind) drives
// the JSON reader and writer through JsonEncoder and JsonDecoder.

#include "core/utils/json/SerialDescriptor.h"

namespace kestrune {

class JsonEncoder;
class JsonDecoder;

class SerializerBase {
 public:
  virtual ~SerializerBase() = default;
  virtual const SerialDescriptor& descriptor() const = 0;
};

template <class T>
class Serializer : public SerializerBase {
 public:
  using Value = T;
  virtual void serialize(JsonEncoder& encoder, const T& value) const = 0;
  // Returns a new value; throws a SerializationException and builds nothing on failure.
  virtual T deserialize(JsonDecoder& decoder) const = 0;
};

}  // namespace kestrune
