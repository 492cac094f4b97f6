#pragma once

#include "core/data/local/localStorage/LocalStorage.h"

namespace kestrune {

// The registration key of the user-defaults backend.
class UserDefaultsStorage : public LocalStorage {};

}  // namespace kestrune
