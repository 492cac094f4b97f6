#include <cxxabi.h>
#include <kestrune/KRSDKBase.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

KRSDKBase::~KRSDKBase() = default;

bool KRSDKBase::isEqual(const std::shared_ptr<const KRSDKBase>& object) const {
  return object.get() == this;
}

std::uint64_t KRSDKBase::hash() const { return reinterpret_cast<std::uintptr_t>(this); }

std::string KRSDKBase::description() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  char address[2 + 2 * sizeof(void*) + 1];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<" + name + ": " + address + ">";
}
