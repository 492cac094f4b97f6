/*
 * Each accessor builds its serializer on the first call into a function-local static pointer that
 * is never deleted, so the returned reference stays valid for the rest of the process. The
 * nullable list and map serializers wrap the shared instances rather than new ones.
 */
#include "core/utils/json/ElementSerializers.h"

namespace kestrune::elementSerializers {

const NullableSerializer<std::string>& nullableString() {
  static const auto* const serializer = new NullableSerializer(StringSerializer::instance());
  return *serializer;
}

const NullableSerializer<int32_t>& nullableInt() {
  static const auto* const serializer = new NullableSerializer(IntSerializer::instance());
  return *serializer;
}

const ListSerializer<std::string>& stringList() {
  static const auto* const serializer = new ListSerializer(StringSerializer::instance());
  return *serializer;
}

const NullableSerializer<std::vector<std::string>>& nullableStringList() {
  // Wraps the same stringList() instance that callers get directly.
  static const auto* const serializer = new NullableSerializer(stringList());
  return *serializer;
}

const MapSerializer<bool>& booleanMap() {
  static const auto* const serializer = new MapSerializer(BooleanSerializer::instance());
  return *serializer;
}

const NullableSerializer<OrderedMap<std::string, bool>>& nullableBooleanMap() {
  static const auto* const serializer = new NullableSerializer(booleanMap());
  return *serializer;
}

}  // namespace kestrune::elementSerializers
