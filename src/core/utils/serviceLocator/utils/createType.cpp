#include "core/utils/serviceLocator/utils/createType.h"

#include <array>
#include <string_view>

namespace kestrune {

namespace {

// The kit's exported classes live at global scope, so their names are their qualified names.
constexpr std::array<std::string_view, 7> kExportedClasses = {
    "KRSDKBase",        "KRSDKKestruneSDK",     "KRSDKKROptions",       "KRSDKKRUser",
    "KRSDKPermissions", "KRSDKBasePermissions", "KRSDKKRUserCompanion",
};

}  // namespace

std::optional<TypeKey> createType(const std::optional<std::string>& className) {
  if (!className) return std::nullopt;
  for (auto exported : kExportedClasses) {
    if (exported == *className) return TypeKey::fromName(*className);
  }
  return std::nullopt;
}

}  // namespace kestrune
