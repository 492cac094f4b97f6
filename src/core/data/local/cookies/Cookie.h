#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

class CookieSerializer;

// One cookie. `expiresIn` is the Expires text as the server sent it when the cookie comes from
// parse(), or milliseconds since the epoch ("null" without a date) when the transport builds it.
class Cookie {
 public:
  Cookie(std::string key, std::string value, std::optional<std::string> expiresIn = std::nullopt);

  // Reads one Set-Cookie header value. Throws CookieNameMissingException when the text has no "=",
  // CookieValueMissingException when its first attribute has none and
  // CookieControlCharacterException when the name or the value holds a control character.
  static Cookie parse(std::string_view text);

  const std::string& key() const noexcept { return key_; }
  const std::string& value() const noexcept { return value_; }
  void setValue(std::string value) { value_ = std::move(value); }
  const std::optional<std::string>& expiresIn() const noexcept { return expiresIn_; }

  bool operator==(const Cookie&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;

  // The JSON form: "key", "value", and "expiresIn" when present.
  static const CookieSerializer& serializer();

 private:
  std::string key_;
  std::string value_;
  std::optional<std::string> expiresIn_;
};

}  // namespace kestrune
