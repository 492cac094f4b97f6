/*
 * Checks that Device::current() reports this machine's host name and the uname machine, system
 * name and release fields, and gives back the same object on a second call.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/Device.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace kestrune::platform {
namespace {

TEST(DeviceTest, describesThisMachine) {
  utsname info{};
  ASSERT_EQ(uname(&info), 0);
  char host[256] = {};
  // One byte is kept back so host stays null-terminated even when the name fills the buffer.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const Device& device = Device::current();
  EXPECT_EQ(device.name(), host);
  EXPECT_EQ(device.model(), info.machine);
  EXPECT_EQ(device.systemName(), info.sysname);
  EXPECT_EQ(device.systemVersion(), info.release);
  EXPECT_EQ(&Device::current(), &device);
}

}  // namespace
}  // namespace kestrune::platform
