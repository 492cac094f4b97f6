#pragma once

#include <cstdint>
#include <string>

#include "core/utils/serviceLocator/memory/reference/singleton/DISingletonFactory.h"

namespace kestrune {

// What the Singleton scope keeps for a name: the instance (possibly nothing) and its factory.
struct Reference {
  Instance current;
  SharedInitor initor;

  std::int32_t hashCode() const noexcept;
  std::string toString() const;
  friend bool operator==(const Reference&, const Reference&) = default;
};

}  // namespace kestrune
