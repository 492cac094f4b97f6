#pragma once

#include "core/data/local/sdkConfigs/SDKConfigs.h"

namespace kestrune {

// The key under which the customer-data components receive the server configuration holder.
class KestruneConfigs : public SDKConfigs {};

}  // namespace kestrune
