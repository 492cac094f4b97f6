#pragma once

#include <kestrune/KRSDKBase.h>

class KRSDKSerializer;

// The class-level companion of KRSDKKRUser. It has one instance, reached through shared() or
// companion() (and KRSDKKRUser::companion()); hosts never construct it.
class KESTRUNE_EXPORT KRSDKKRUserCompanion : public KRSDKBase {
 public:
  ~KRSDKKRUserCompanion() override;

  static std::shared_ptr<KRSDKKRUserCompanion> shared();
  // The same instance as shared().
  static std::shared_ptr<KRSDKKRUserCompanion> companion();

  // The user's JSON serializer; the same object on every call.
  std::shared_ptr<KRSDKSerializer> serializer() const;

 private:
  KRSDKKRUserCompanion();
};
