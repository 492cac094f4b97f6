#pragma once

#include <string>

namespace kestrune {

// The kit's diagnostic lines on standard output; silent unless the host switched logging on.
class Logger {
 public:
  virtual ~Logger() = default;
  // The prefix, then the message, as one line.
  virtual void log(const std::string& message) = 0;
  // The tag directly followed by the message, as one line; no prefix.
  virtual void log(const std::string& tag, const std::string& message) = 0;
  // Re-indents structured text at every bracket and comma, then logs it as log(message) does.
  virtual void prettyPrint(const std::string& text) = 0;
  // False when every call above writes nothing, so callers can skip building their texts.
  virtual bool enabled() const noexcept { return true; }
};

}  // namespace kestrune
