#pragma once

#include "core/intializer/BaseInitializerComponents.h"

namespace kestrune {

// The initializer's components as the product registers and resolves them.
class KestruneComponents : public BaseInitializerComponents {
 public:
  using BaseInitializerComponents::BaseInitializerComponents;
};

}  // namespace kestrune
