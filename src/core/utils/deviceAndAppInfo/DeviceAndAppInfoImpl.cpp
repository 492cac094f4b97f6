/*
 * Answers each device and app question by reading the platform's main bundle or current device on
 * every call, with fixed fallbacks when a bundle value is missing.
 */
#include "core/utils/deviceAndAppInfo/DeviceAndAppInfoImpl.h"

#include <kestrune/platform/Device.h>
#include <kestrune/platform/MainBundle.h>

namespace kestrune {

namespace {

// An information-dictionary entry, or the four letters "null" when there is none.
std::string infoValue(const char* key) {
  // A missing key gives the literal text "null" rather than an empty string.
  return platform::MainBundle::main().objectForInfoDictionaryKey(key).value_or("null");
}

}  // namespace

std::string DeviceAndAppInfoImpl::appName() const {
  return infoValue(platform::MainBundle::kDisplayNameKey);
}

std::string DeviceAndAppInfoImpl::appPackageName() const {
  // A missing bundle identifier falls back to "N/A", not the "null" the information entries use.
  return platform::MainBundle::main().bundleIdentifier().value_or("N/A");
}

std::string DeviceAndAppInfoImpl::appVersionCode() const {
  return infoValue(platform::MainBundle::kVersionKey);
}

std::string DeviceAndAppInfoImpl::appVersionName() const {
  return infoValue(platform::MainBundle::kShortVersionKey);
}

std::string DeviceAndAppInfoImpl::deviceModel() const {
  return platform::Device::current().model();
}

std::string DeviceAndAppInfoImpl::deviceName() const { return platform::Device::current().name(); }

// Fixed text; the device is not consulted.
std::string DeviceAndAppInfoImpl::deviceVendor() const { return "Apple"; }

std::string DeviceAndAppInfoImpl::osName() const {
  return platform::Device::current().systemName();
}

// Reads the same value as osName(); the version number comes from osVersionNumber().
std::string DeviceAndAppInfoImpl::osVersionName() const {
  return platform::Device::current().systemName();
}

std::string DeviceAndAppInfoImpl::osVersionNumber() const {
  return platform::Device::current().systemVersion();
}

}  // namespace kestrune
