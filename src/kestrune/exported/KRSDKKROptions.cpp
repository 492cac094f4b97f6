/*
 * Wraps an immutable KROptions behind the exported options type and defers equality, hash, text
 * and the logging flag to it. Copying builds a new wrapper instead of changing the shared options.
 */
#include <kestrune/KRSDKKROptions.h>

#include "kestrune/data/models/KROptions.h"
#include "kestrune/exported/KitObjects.h"

KRSDKKROptions::KRSDKKROptions(bool enableLogging)
    : options_(std::make_shared<const kestrune::KROptions>(enableLogging)) {}

KRSDKKROptions::~KRSDKKROptions() = default;

std::shared_ptr<KRSDKKROptions> KRSDKKROptions::doCopyEnableLogging(bool enableLogging) const {
  // The new wrapper is rebuilt from only the copy's logging flag.
  return std::make_shared<KRSDKKROptions>(options_->copy(enableLogging).enableLogging());
}

bool KRSDKKROptions::isEqual(const std::shared_ptr<const KRSDKBase>& object) const {
  const auto* other = dynamic_cast<const KRSDKKROptions*>(object.get());
  // Equal only to another options wrapper whose options compare equal; any other exported type, or
  // null, gives false.
  return other != nullptr && *other->options_ == *options_;
}

std::uint64_t KRSDKKROptions::hash() const {
  return kestrune::exported::KitObjects::widenHash(options_->hashCode());
}

std::string KRSDKKROptions::description() const { return options_->toString(); }

bool KRSDKKROptions::enableLogging() const { return options_->enableLogging(); }
