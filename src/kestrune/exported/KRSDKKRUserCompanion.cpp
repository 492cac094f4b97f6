/*
 * Provides the single companion for the exported user type, and through it the user serializer.
 * shared() makes the companion on its first call and keeps it for the process, and companion()
 * returns that same object.
 */
#include <kestrune/KRSDKKRUserCompanion.h>

#include "kestrune/exported/KRUserExportedSerializer.h"

KRSDKKRUserCompanion::KRSDKKRUserCompanion() = default;

KRSDKKRUserCompanion::~KRSDKKRUserCompanion() = default;

std::shared_ptr<KRSDKKRUserCompanion> KRSDKKRUserCompanion::shared() {
  // Never destroyed, so a host may still use it while the process ends.
  static const auto* const instance = new std::shared_ptr<KRSDKKRUserCompanion>(
      std::shared_ptr<KRSDKKRUserCompanion>(new KRSDKKRUserCompanion()));
  return *instance;
}

std::shared_ptr<KRSDKKRUserCompanion> KRSDKKRUserCompanion::companion() { return shared(); }

std::shared_ptr<KRSDKSerializer> KRSDKKRUserCompanion::serializer() const {
  // Returns the instance of the exported user serializer.
  return kestrune::exported::KRUserExportedSerializer::instance();
}
