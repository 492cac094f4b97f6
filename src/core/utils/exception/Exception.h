#pragma once

#include <exception>
#include <optional>
#include <string>
#include <typeinfo>

namespace kestrune {

// The base of every failure the kit throws: a message that may be absent and an optional cause.
// When the message is absent, what() gives the stack-trace text (the failure's type name). A
// failure is never changed once made, so any number of threads may read it at once.
class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::optional<std::string> message, std::exception_ptr cause = nullptr);

  const char* what() const noexcept override;
  const std::optional<std::string>& message() const noexcept { return message_; }
  const std::exception_ptr& cause() const noexcept { return cause_; }
  // The text that stands for a failure without a message.
  std::string stackTraceText() const;

 private:
  std::optional<std::string> message_;
  std::exception_ptr cause_;
};

// The text a caught failure of the exception kind shows: its message, or its stack-trace text.
std::optional<std::string> messageOf(const std::exception& failure);
std::string stackTraceTextOf(const std::exception& failure);
// The readable (demangled) name of a type.
std::string typeNameOf(const std::type_info& type);

}  // namespace kestrune
