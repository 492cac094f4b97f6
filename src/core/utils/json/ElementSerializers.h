#pragma once

// Process-wide element serializers that records share: made once on first use, never destroyed.

#include <optional>
#include <string>
#include <vector>

#include "core/utils/json/ListSerializer.h"
#include "core/utils/json/MapSerializer.h"
#include "core/utils/json/NullableSerializer.h"
#include "core/utils/json/PrimitiveSerializer.h"

namespace kestrune::elementSerializers {

const NullableSerializer<std::string>& nullableString();
const NullableSerializer<int32_t>& nullableInt();
const ListSerializer<std::string>& stringList();
const NullableSerializer<std::vector<std::string>>& nullableStringList();
const MapSerializer<bool>& booleanMap();
const NullableSerializer<OrderedMap<std::string, bool>>& nullableBooleanMap();

}  // namespace kestrune::elementSerializers
