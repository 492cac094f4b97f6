#pragma once

#include <string>

#include "core/utils/exception/Exception.h"

namespace kestrune {

// A Set-Cookie value that yields no cookie. The message never quotes the value: it may carry a
// session identifier.
class CookieParseException : public Exception {
 public:
  explicit CookieParseException(std::string message) : Exception(std::move(message)) {}
};

// The value has no "=" at all, so no cookie name can be read from it.
class CookieNameMissingException : public CookieParseException {
 public:
  CookieNameMissingException()
      : CookieParseException("Set-Cookie value has no \"=\", so it names no cookie") {}
};

// The name read before the first "=" names none of the value's attributes (its first attribute
// has no "=").
class CookieValueMissingException : public CookieParseException {
 public:
  CookieValueMissingException()
      : CookieParseException("Set-Cookie value gives no value for its cookie name") {}
};

// The name or the value holds a control character (a line break among them), which no Cookie
// header may carry.
class CookieControlCharacterException : public CookieParseException {
 public:
  CookieControlCharacterException()
      : CookieParseException("Set-Cookie name or value holds a control character") {}
};

}  // namespace kestrune
