#pragma once

#include <optional>
#include <string>

#include "core/utils/serviceLocator/utils/TypeKey.h"

namespace kestrune {

// The key of the kit's exported class with the given name, or nothing.
std::optional<TypeKey> createType(const std::optional<std::string>& className);

}  // namespace kestrune
