#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// One cookie. `expiresIn` is the Expires text as the server sent it when the cookie comes from
// parse(), or milliseconds since the epoch ("null" without a date) when the transport builds it.
class Cookie {
 public:
  Cookie(std::string key, std::string value, std::optional<std::string> expiresIn = std::nullopt);

  // Reads one Set-Cookie header value. Throws CookieNameMissingException when the text has no "="
  // and CookieValueMissingException when its first attribute has none.
  static Cookie parse(std::string_view text);

  const std::string& key() const noexcept { return key_; }
  const std::string& value() const noexcept { return value_; }
  void setValue(std::string value) { value_ = std::move(value); }
  const std::optional<std::string>& expiresIn() const noexcept { return expiresIn_; }

  bool operator==(const Cookie&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  std::string key_;
  std::string value_;
  std::optional<std::string> expiresIn_;
};

}  // namespace kestrune

namespace nlohmann {

// {"key":..,"value":..,"expiresIn":..}; "expiresIn" only when present. Reading ignores unknown
// members, requires "key" and "value" as strings and takes a null "expiresIn" as absent.
template <>
struct adl_serializer<kestrune::Cookie> {
  static void to_json(json& out, const kestrune::Cookie& cookie);
  static void to_json(ordered_json& out, const kestrune::Cookie& cookie);
  static kestrune::Cookie from_json(const json& in);
  static kestrune::Cookie from_json(const ordered_json& in);
};

}  // namespace nlohmann
