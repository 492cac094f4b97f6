#pragma once

#include "core/data/local/localStorage/LocalStorage.h"

namespace kestrune {

// The registration key of the keychain backend.
class KeychainStorage : public LocalStorage {};

}  // namespace kestrune
