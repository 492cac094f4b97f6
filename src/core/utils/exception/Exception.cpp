#include "core/utils/exception/Exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "platform/threads/ForkSafeMutex.h"

namespace kestrune {

Exception::Exception(std::optional<std::string> message, std::exception_ptr cause)
    : message_(std::move(message)), cause_(std::move(cause)) {}

namespace {

// The stack-trace text of a failure without a message (its type's name), built once per type and
// kept for the process, so that what() hands out a text that lives as long as any failure of the
// type and writes nothing into the failure: two threads may read one failure at once. A forked
// child in which another thread still held the lock starts a map of its own, as that thread may
// have been changing the old one; the texts already handed out stay, as it is never destroyed.
const char* kindText(const std::type_info& kind) {
  using Texts = std::unordered_map<std::type_index, std::string>;
  static auto* texts = new Texts();  // never destroyed: the texts live as long as the process
  static auto* mutex = new platform::ForkSafeMutex([] { texts = new Texts(); });
  std::lock_guard lock(*mutex);
  auto found = texts->find(kind);
  if (found == texts->end()) found = texts->emplace(kind, typeNameOf(kind)).first;
  return found->second.c_str();
}

}  // namespace

const char* Exception::what() const noexcept {
  if (message_) return message_->c_str();
  try {
    return kindText(typeid(*this));
  } catch (...) {
    return "kestrune::Exception";
  }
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
  std::string text = kindText(typeid(failure));
  if (const auto* own = dynamic_cast<const Exception*>(&failure); own && own->message()) {
    text += ": " + *own->message();
  }
  return text;
}

}  // namespace kestrune
