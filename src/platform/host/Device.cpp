/*
 * Answers the device questions on a desktop host from the kernel. The name comes from gethostname,
 * falling back to uname's node name, and the model, system name and version come from uname's
 * machine, sysname and release fields.
 */
#include <kestrune/platform/Device.h>
#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace kestrune::platform {

namespace {

utsname systemInfo() {
  utsname info{};
  // When uname fails, every field is empty, so the getters that use it return empty strings.
  if (uname(&info) != 0) return utsname{};
  return info;
}

}  // namespace

Device& Device::current() {
  // Allocated once and never deleted, so it stays usable while static destructors run at exit.
  static Device* const device = new Device();
  return *device;
}

std::string Device::name() const {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return systemInfo().nodename;
  return host;
}

std::string Device::model() const { return systemInfo().machine; }

std::string Device::systemName() const { return systemInfo().sysname; }

std::string Device::systemVersion() const { return systemInfo().release; }

}  // namespace kestrune::platform
