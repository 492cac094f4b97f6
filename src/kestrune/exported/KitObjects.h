#pragma once

// The bridge between the exported classes and the kit objects they stand for: the exported
// instance hands the kit its very object, and a kit object becomes a new exported instance.

#include <kestrune/KRSDKKROptions.h>
#include <kestrune/KRSDKKRUser.h>
#include <kestrune/KRSDKPermissions.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kestrune/data/models/KROptions.h"
#include "kestrune/data/models/KRUser.h"
#include "kestrune/utils/platformTypes/permissionsMap/Permissions.h"

namespace kestrune::exported {

class KitObjects {
 public:
  KitObjects() = delete;

  static const KRUser& user(const KRSDKKRUser& user) { return *user.user_; }
  static const KROptions& options(const KRSDKKROptions& options) { return *options.options_; }
  static std::shared_ptr<permissionsMap::Permissions> permissions(
      const KRSDKPermissions& permissions) {
    return std::static_pointer_cast<permissionsMap::Permissions>(permissions.map_);
  }

  static std::shared_ptr<KRSDKKRUser> wrap(KRUser user);
  static std::vector<std::shared_ptr<KRSDKKRUser>> wrap(const std::vector<KRUser>& users);
  static std::shared_ptr<KRSDKPermissions> wrap(std::shared_ptr<permissionsMap::Permissions> map);

  // A record's 32-bit hash as the host sees it: unsigned, widened with zeros.
  static std::uint64_t widenHash(std::int32_t hash) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(hash));
  }
};

}  // namespace kestrune::exported
