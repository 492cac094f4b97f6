#pragma once

#include <optional>

#include "platform/storage/Keychain.h"

namespace kestrune::platform {

// The archive of a boolean number kept as keychain data. Eight bytes that describe themselves:
// the magic 0xFF "KRA", format version 1, the class tag 'N' (number), the type tag 'b' (boolean) and
// the value 0 or 1.
class KeyedArchiver {
 public:
  static KeychainData archivedDataWithBooleanNumber(bool flag);
  // The number's value, or nothing when the data is not such an archive.
  static std::optional<bool> unarchiveBooleanNumber(const KeychainData& data);
};

}  // namespace kestrune::platform
