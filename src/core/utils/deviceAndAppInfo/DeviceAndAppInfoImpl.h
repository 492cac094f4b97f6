#pragma once

#include "core/utils/deviceAndAppInfo/DeviceAndAppInfo.h"

namespace kestrune {

// Reads the platform's bundle and device afresh at every call; caches nothing.
class DeviceAndAppInfoImpl : public DeviceAndAppInfo {
 public:
  std::string appName() const override;
  std::string appPackageName() const override;
  std::string appVersionCode() const override;
  std::string appVersionName() const override;
  std::string deviceModel() const override;
  std::string deviceName() const override;
  std::string deviceVendor() const override;
  std::string osName() const override;
  std::string osVersionName() const override;
  std::string osVersionNumber() const override;
};

}  // namespace kestrune
