#pragma once

#include <kestrune/KRSDKBase.h>

namespace kestrune {
class KROptions;
namespace exported {
class KitObjects;
}
}  // namespace kestrune

// Initialisation options. Never changes after construction, so any thread may share it.
class KESTRUNE_EXPORT KRSDKKROptions : public KRSDKBase {
 public:
  // Options with logging on or off (logging writes the kit's messages and an HTTP trace to
  // standard output).
  explicit KRSDKKROptions(bool enableLogging);
  ~KRSDKKROptions() override;

  // New options with the given flag; this object's flag is not read.
  std::shared_ptr<KRSDKKROptions> doCopyEnableLogging(bool enableLogging) const;

  // True for options with the same flag; false for null and for any other class.
  bool isEqual(const std::shared_ptr<const KRSDKBase>& object) const override;
  // 1 when logging is on, 0 when off.
  std::uint64_t hash() const override;
  // "KROptions(enableLogging=true)" or "...=false)".
  std::string description() const override;

  bool enableLogging() const;

 private:
  friend class kestrune::exported::KitObjects;
  std::shared_ptr<const kestrune::KROptions> options_;
};
