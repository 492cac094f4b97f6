#include "core/utils/exception/Exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kestrune {

Exception::Exception(std::optional<std::string> message, std::exception_ptr cause)
    : message_(std::move(message)), cause_(std::move(cause)) {}

const char* Exception::what() const noexcept {
  if (message_) return message_->c_str();
  if (whatText_.empty()) {
    try {
      whatText_ = stackTraceText();
    } catch (...) {
      return "kestrune::Exception";
    }
  }
  return whatText_.c_str();
}

std::string Exception::stackTraceText() const { return stackTraceTextOf(*this); }

std::optional<std::string> messageOf(const std::exception& failure) {
  if (const auto* own = dynamic_cast<const Exception*>(&failure)) return own->message();
  return std::string(failure.what());
}

std::string typeNameOf(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

std::string stackTraceTextOf(const std::exception& failure) {
  std::string text = typeNameOf(typeid(failure));
  if (const auto* own = dynamic_cast<const Exception*>(&failure); own && own->message()) {
    text += ": " + *own->message();
  }
  return text;
}

}  // namespace kestrune
