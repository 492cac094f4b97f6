#pragma once

#include <string>

namespace kestrune {

// Ten texts about the host application and the device; the User-Agent reads eight of them.
class DeviceAndAppInfo {
 public:
  virtual ~DeviceAndAppInfo() = default;
  virtual std::string appName() const = 0;
  virtual std::string appPackageName() const = 0;
  virtual std::string appVersionCode() const = 0;
  virtual std::string appVersionName() const = 0;
  virtual std::string deviceModel() const = 0;
  virtual std::string deviceName() const = 0;
  virtual std::string deviceVendor() const = 0;
  virtual std::string osName() const = 0;
  // The system's name once more, not a version.
  virtual std::string osVersionName() const = 0;
  virtual std::string osVersionNumber() const = 0;
};

}  // namespace kestrune
