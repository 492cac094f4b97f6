#pragma once

#include <kestrune/Export.h>

#include <string>

namespace kestrune::platform {

// The machine the host runs on, read afresh from uname(2) and the host name at every call.
class KESTRUNE_EXPORT Device {
 public:
  // The one device object of the process; made on first use and never destroyed.
  static Device& current();

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The host name.
  std::string name() const;
  // The hardware name, such as "x86_64".
  std::string model() const;
  // The kernel's name, such as "Linux".
  std::string systemName() const;
  // The kernel's release, such as "6.1.0".
  std::string systemVersion() const;

 private:
  Device() = default;
  ~Device() = default;
};

}  // namespace kestrune::platform
