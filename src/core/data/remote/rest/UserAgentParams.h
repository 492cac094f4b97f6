#pragma once

#include <cstdint>
#include <string>

#include "core/utils/deviceAndAppInfo/DeviceAndAppInfo.h"

namespace kestrune {

// The eight device and application texts of the User-Agent; its text form is the User-Agent.
class UserAgentParams {
 public:
  UserAgentParams(std::string appName, std::string appVersionName, std::string appVersionCode,
                  std::string deviceVendor, std::string deviceModel, std::string deviceName,
                  std::string osName, std::string osVersionNumber);

  // The User-Agent text made from the given device and application information.
  static std::string create(const DeviceAndAppInfo& info);

  bool operator==(const UserAgentParams&) const = default;
  std::int32_t hashCode() const;
  // appName / appVersionName(appVersionCode); (deviceVendor; deviceModel; osName osVersionNumber)
  std::string toString() const;

  const std::string& deviceName() const noexcept { return deviceName_; }

 private:
  std::string appName_;
  std::string appVersionName_;
  std::string appVersionCode_;
  std::string deviceVendor_;
  std::string deviceModel_;
  std::string deviceName_;
  std::string osName_;
  std::string osVersionNumber_;
};

}  // namespace kestrune
