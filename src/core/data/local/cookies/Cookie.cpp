/*
 * Parses Set-Cookie values into Cookie records and gives the records their hash, text form and
 * JSON serializer. parse splits the text into trimmed attributes, takes the cookie name from
 * before the first "=" and looks its value up among them.
 */
#include "core/data/local/cookies/Cookie.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/data/local/cookies/CookieParseException.h"
#include "core/data/local/cookies/CookieSerializer.h"
#include "core/utils/record/RecordHash.h"
#include "core/utils/record/RecordText.h"

namespace kestrune {

namespace {

// An empty or all-blank view yields an empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // The cast keeps bytes of 0x80 and above, as in UTF-8 text, from counting as control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

Cookie::Cookie(std::string key, std::string value, std::optional<std::string> expiresIn)
    : key_(std::move(key)), value_(std::move(value)), expiresIn_(std::move(expiresIn)) {}

Cookie Cookie::parse(std::string_view text) {
  std::unordered_map<std::string_view, std::string_view> attributes;
  std::size_t start = 0;
  // Example: "sid= abc ; Expires=soon; Secure" gives sid -> abc, Expires -> soon, Secure ->
  // Secure, so the cookie is sid with value abc and expiresIn soon.
  while (true) {
    const auto end = text.find(';', start);
    const auto part = text.substr(start, end == std::string_view::npos ? end : end - start);
    const auto equals = part.find('=');
    const auto name = trim(part.substr(0, equals));
    // An attribute without "=" maps to its own name.
    const auto value = equals == std::string_view::npos ? name : trim(part.substr(equals + 1));
    attributes.insert_or_assign(name, value);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  // If the first attribute has no "=", the name read here spans past a ";" and matches no
  // attribute.
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) throw CookieNameMissingException();
  const auto name = trim(text.substr(0, equals));
  const auto value = attributes.find(name);
  if (value == attributes.end()) throw CookieValueMissingException();
  if (hasControlCharacter(name) || hasControlCharacter(value->second)) {
    throw CookieControlCharacterException();
  }

  std::optional<std::string> expiresIn;
  // Only these two spellings are matched; when both occur, "expires" wins.
  if (auto lower = attributes.find("expires"); lower != attributes.end()) {
    expiresIn = std::string(lower->second);
  } else if (auto upper = attributes.find("Expires"); upper != attributes.end()) {
    expiresIn = std::string(upper->second);
  }
  // The strings are copied here because the map's views point into text.
  return Cookie(std::string(name), std::string(value->second), std::move(expiresIn));
}

// Hashes the same three fields that operator== compares.
std::int32_t Cookie::hashCode() const { return recordHash::ofFields(key_, value_, expiresIn_); }

const CookieSerializer& Cookie::serializer() { return CookieSerializer::instance(); }

std::string Cookie::toString() const {
  return "Cookie(key=" + key_ + ", value=" + value_ + ", expiresIn=" + recordText::of(expiresIn_) +
         ")";
}

}  // namespace kestrune
