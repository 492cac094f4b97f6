#pragma once

#include <kestrune/KRSDKBase.h>

namespace kestrune {
class KRUser;
namespace exported {
class KitObjects;
}
}  // namespace kestrune

class KRSDKKRUserCompanion;

// One identified user: the kind of identifier (such as "email") and its value. Never changes
// after construction, so any thread may share it.
class KESTRUNE_EXPORT KRSDKKRUser : public KRSDKBase {
 public:
  // Any texts are accepted, empty ones included.
  KRSDKKRUser(const std::string& userIdType, const std::string& userId);
  ~KRSDKKRUser() override;

  // A new user with exactly the given texts; this user is not read.
  std::shared_ptr<KRSDKKRUser> doCopyUserIdType(const std::string& userIdType,
                                                const std::string& userId) const;

  // True for a user with equal texts; false for null and for any other class.
  bool isEqual(const std::shared_ptr<const KRSDKBase>& object) const override;
  // The user's 32-bit record hash, taken as unsigned: never above 4294967295; equal users hash
  // alike.
  std::uint64_t hash() const override;
  // "KRUser(userIdType=..., userId=...)".
  std::string description() const override;

  std::string userIdType() const;
  std::string userId() const;

  // The user type's single companion object.
  static std::shared_ptr<KRSDKKRUserCompanion> companion();

 private:
  friend class kestrune::exported::KitObjects;
  std::shared_ptr<const kestrune::KRUser> user_;
};
