/*
 * Builds exported wrappers around kit objects; each wrapper carries the kit object it was given
 * rather than one rebuilt from fields.
 */
#include "kestrune/exported/KitObjects.h"

namespace kestrune::exported {

std::shared_ptr<KRSDKKRUser> KitObjects::wrap(KRUser user) {
  // The empty strings only satisfy the constructor; user_ is pointed at the given record right
  // after.
  auto wrapped = std::make_shared<KRSDKKRUser>(std::string(), std::string());
  wrapped->user_ = std::make_shared<const KRUser>(std::move(user));
  return wrapped;
}

std::vector<std::shared_ptr<KRSDKKRUser>> KitObjects::wrap(const std::vector<KRUser>& users) {
  std::vector<std::shared_ptr<KRSDKKRUser>> wrapped;
  wrapped.reserve(users.size());
  for (const auto& user : users) wrapped.push_back(wrap(user));
  return wrapped;
}

std::shared_ptr<KRSDKPermissions> KitObjects::wrap(
    std::shared_ptr<permissionsMap::Permissions> map) {
  return std::shared_ptr<KRSDKPermissions>(new KRSDKPermissions(std::move(map)));
}

}  // namespace kestrune::exported
