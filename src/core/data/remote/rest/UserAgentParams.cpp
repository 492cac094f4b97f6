/*
 * Keeps the eight device and application texts of a User-Agent and writes them out in one fixed
 * format; create reads them from DeviceAndAppInfo into a temporary instance and returns its text.
 */
#include "core/data/remote/rest/UserAgentParams.h"

#include "core/utils/record/RecordHash.h"

namespace kestrune {

UserAgentParams::UserAgentParams(std::string appName, std::string appVersionName,
                                 std::string appVersionCode, std::string deviceVendor,
                                 std::string deviceModel, std::string deviceName,
                                 std::string osName, std::string osVersionNumber)
    : appName_(std::move(appName)),
      appVersionName_(std::move(appVersionName)),
      appVersionCode_(std::move(appVersionCode)),
      deviceVendor_(std::move(deviceVendor)),
      deviceModel_(std::move(deviceModel)),
      deviceName_(std::move(deviceName)),
      osName_(std::move(osName)),
      osVersionNumber_(std::move(osVersionNumber)) {}

std::string UserAgentParams::create(const DeviceAndAppInfo& info) {
  // Each value is read into a local first because the order in which function arguments are
  // evaluated is unspecified; this fixes the order of the calls on info.
  auto appName = info.appName();
  auto appVersionName = info.appVersionName();
  auto appVersionCode = info.appVersionCode();
  auto deviceVendor = info.deviceVendor();
  auto deviceModel = info.deviceModel();
  auto deviceName = info.deviceName();
  auto osName = info.osName();
  auto osVersionNumber = info.osVersionNumber();
  return UserAgentParams(std::move(appName), std::move(appVersionName), std::move(appVersionCode),
                         std::move(deviceVendor), std::move(deviceModel), std::move(deviceName),
                         std::move(osName), std::move(osVersionNumber))
      .toString();
}

std::int32_t UserAgentParams::hashCode() const {
  return recordHash::ofFields(appName_, appVersionName_, appVersionCode_, deviceVendor_,
                              deviceModel_, deviceName_, osName_, osVersionNumber_);
}

// deviceName is not written, so two instances differing only there compare unequal yet give the
// same text; for example "App", "1.2", "7", "V", "M", "N", "OS", "3" gives "App / 1.2(7); (V; M;
// OS 3)".
std::string UserAgentParams::toString() const {
  return appName_ + " / " + appVersionName_ + "(" + appVersionCode_ + "); (" + deviceVendor_ +
         "; " + deviceModel_ + "; " + osName_ + " " + osVersionNumber_ + ")";
}

}  // namespace kestrune
