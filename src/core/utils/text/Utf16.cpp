#include "core/utils/text/Utf16.h"

#include <cstdint>
#include <cstring>

namespace kestrune::text {

namespace {

void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// The length of the leading run of ASCII bytes, eight at a time.
std::size_t asciiPrefix(std::string_view utf8) {
  std::size_t at = 0;
  for (std::uint64_t word = 0; at + sizeof word <= utf8.size(); at += sizeof word) {
    std::memcpy(&word, utf8.data() + at, sizeof word);
    if (word & 0x8080808080808080U) break;
  }
  while (at < utf8.size() && static_cast<unsigned char>(utf8[at]) < 0x80) ++at;
  return at;
}

// No replacement character at all, the common case; a genuine U+FFFD needs a closer look.
bool withoutReplacement(std::string_view utf8) {
  // ASCII is valid and never U+FFFD: decoding starts where it ends.
  utf8.remove_prefix(asciiPrefix(utf8));
  bool clean = true;
  forEachCodePoint(utf8, [&](char32_t codePoint) {
    if (codePoint == kReplacementCharacter) clean = false;
  });
  return clean;
}

std::string rewritten(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  forEachCodePoint(utf8, [&](char32_t codePoint) { appendUtf8(out, codePoint); });
  return out;
}

}  // namespace

std::u16string toUtf16(std::string_view utf8) {
  std::u16string units;
  units.reserve(utf8.size());
  forEachUtf16Unit(utf8, [&](char16_t unit) { units.push_back(unit); });
  return units;
}

std::string toValidUtf8(std::string_view utf8) {
  // A genuine U+FFFD in the input is harmless to rewrite, so it needs no separate test.
  return withoutReplacement(utf8) ? std::string(utf8) : rewritten(utf8);
}

bool isValidUtf8(std::string_view utf8) {
  return withoutReplacement(utf8) || rewritten(utf8) == utf8;
}

}  // namespace kestrune::text
