/*
 * Wraps an immutable KRUser behind the exported user type. The accessors, equality, hash and text
 * all defer to it, and copying goes through the kit's copy and KitObjects::wrap. Every user shares
 * the one process-wide companion.
 */
#include <kestrune/KRSDKKRUser.h>
#include <kestrune/KRSDKKRUserCompanion.h>

#include "kestrune/data/models/KRUser.h"
#include "kestrune/exported/KitObjects.h"

KRSDKKRUser::KRSDKKRUser(const std::string& userIdType, const std::string& userId)
    : user_(std::make_shared<const kestrune::KRUser>(userIdType, userId)) {}

KRSDKKRUser::~KRSDKKRUser() = default;

std::shared_ptr<KRSDKKRUser> KRSDKKRUser::doCopyUserIdType(const std::string& userIdType,
                                                           const std::string& userId) const {
  // Builds a new kit user and wraps it; this user's own object is left untouched.
  return kestrune::exported::KitObjects::wrap(user_->copy(userIdType, userId));
}

bool KRSDKKRUser::isEqual(const std::shared_ptr<const KRSDKBase>& object) const {
  const auto* other = dynamic_cast<const KRSDKKRUser*>(object.get());
  // dynamic_cast makes null, or any object that is not a user, compare unequal.
  return other != nullptr && *other->user_ == *user_;
}

std::uint64_t KRSDKKRUser::hash() const {
  // KitObjects widens the kit's hash code to the unsigned 64-bit hash that the exported base
  // declares.
  return kestrune::exported::KitObjects::widenHash(user_->hashCode());
}

std::string KRSDKKRUser::description() const { return user_->toString(); }

std::string KRSDKKRUser::userIdType() const { return user_->userIdType(); }

std::string KRSDKKRUser::userId() const { return user_->userId(); }

std::shared_ptr<KRSDKKRUserCompanion> KRSDKKRUser::companion() {
  // The same object for every user and every call.
  return KRSDKKRUserCompanion::shared();
}
