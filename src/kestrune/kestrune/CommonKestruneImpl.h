#pragma once

#include <string>

#include "core/intializer/InternalInitializerImpl.h"
#include "kestrune/kestrune/Kestrune.h"

namespace kestrune {

// The initializer with the product's build constants.
class CommonKestruneImpl : public InternalInitializerImpl, public Kestrune {
 public:
  void clearCookies() override;
  void clearData() override;
  bool isInitialized() override;
  std::string getConfigKeyName() override;
  std::string getConfigURL() override;
};

}  // namespace kestrune
