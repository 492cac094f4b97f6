/*
 * Checks the values DeviceAndAppInfoImpl reads from the main bundle and the current device. That
 * includes the fallbacks for missing bundle values and the fact that nothing is cached between
 * reads. The bundle is reset before and after each test, so values one test sets never reach
 * another.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/Device.h>
#include <kestrune/platform/MainBundle.h>

#include "core/utils/deviceAndAppInfo/DeviceAndAppInfoImpl.h"

namespace kestrune {
namespace {

using platform::MainBundle;

class DeviceAndAppInfoImplTest : public ::testing::Test {
 protected:
  void SetUp() override { MainBundle::main().reset(); }
  void TearDown() override { MainBundle::main().reset(); }

  // The eight values the User-Agent reads, in its order.
  static std::vector<std::string> userAgentInputs(const DeviceAndAppInfo& info) {
    return {info.appName(),      info.appVersionName(), info.appVersionCode(),
            info.deviceVendor(), info.deviceModel(),    info.deviceName(),
            info.osName(),       info.osVersionNumber()};
  }

  DeviceAndAppInfoImpl info;
};

TEST_F(DeviceAndAppInfoImplTest, emptyBundleGivesTheFallbacks) {
  const auto& device = platform::Device::current();
  // With an empty bundle the three app values come back as the text null, the vendor is a fixed
  // name, and the device values equal what the platform device reports.
  EXPECT_EQ(userAgentInputs(info),
            (std::vector<std::string>{"null", "null", "null", "Apple", device.model(),
                                      device.name(), device.systemName(), device.systemVersion()}));
  EXPECT_EQ(info.appPackageName(), "N/A");
}

TEST_F(DeviceAndAppInfoImplTest, bundleValuesAsTheHostSetsThem) {
  auto& bundle = MainBundle::main();
  bundle.setInfoDictionaryValue(MainBundle::kDisplayNameKey, "Demo");
  bundle.setInfoDictionaryValue(MainBundle::kShortVersionKey, "1.2.3");
  bundle.setInfoDictionaryValue(MainBundle::kVersionKey, "45");
  bundle.setBundleIdentifier("com.example.demo");
  const auto inputs = userAgentInputs(info);
  // Only the first four inputs come from the bundle or are fixed; the rest depend on the device,
  // as the empty-bundle test checks.
  EXPECT_EQ(std::vector<std::string>(inputs.begin(), inputs.begin() + 4),
            (std::vector<std::string>{"Demo", "1.2.3", "45", "Apple"}));
  EXPECT_EQ(info.appPackageName(), "com.example.demo");

  // Nothing is cached: a value the host removes falls back again.
  bundle.setInfoDictionaryValue(MainBundle::kDisplayNameKey, std::nullopt);
  bundle.setBundleIdentifier(std::nullopt);
  EXPECT_EQ(info.appName(), "null");
  EXPECT_EQ(info.appPackageName(), "N/A");
}

TEST_F(DeviceAndAppInfoImplTest, osVersionNameIsTheSystemNameAgain) {
  // The OS version name is expected to equal the OS name, and that name must not be empty.
  EXPECT_EQ(info.osVersionName(), info.osName());
  EXPECT_FALSE(info.osName().empty());
}

}  // namespace
}  // namespace kestrune
