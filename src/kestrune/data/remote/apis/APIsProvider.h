#pragma once

#include <memory>

#include "core/data/remote/apis/CommonAPIs.h"
#include "kestrune/data/remote/apis/CDPAPIs.h"

namespace kestrune {

// Makes the endpoint implementations on the one shared interface client; a new object per call.
class APIsProvider {
 public:
  virtual ~APIsProvider() = default;

  virtual std::shared_ptr<CDPAPIs> cdpAPIs() = 0;
  virtual std::shared_ptr<CommonAPIs> commonAPIs() = 0;
};

}  // namespace kestrune
