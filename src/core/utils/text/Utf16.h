#pragma once

// Text helpers shared by the kit: its texts are UTF-8 std::string, but record hashes and some walks
// count UTF-16 code units. An invalid UTF-8 sequence stands where the original platform would hold
// an unpaired surrogate, so it becomes U+FFFD wherever a text is encoded or written.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Calls visit(codePoint) for every code point of utf8; each invalid sequence (maximal subpart)
// gives one U+FFFD.
template <class Visit>
void forEachCodePoint(std::string_view utf8, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      visit(static_cast<char32_t>(lead));
      ++i;
      continue;
    }
    int length = 0;
    char32_t codePoint = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      visit(kReplacementCharacter);
      ++i;
      continue;
    }
    std::size_t consumed = 1;
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      if (i + consumed >= size) {
        valid = false;
        break;
      }
      const unsigned char next = bytes[i + consumed];
      const unsigned char min = k == 1 ? low : 0x80;
      const unsigned char max = k == 1 ? high : 0xBF;
      if (next < min || next > max) {
        valid = false;
        break;
      }
      codePoint = (codePoint << 6) | (next & 0x3F);
      ++consumed;
    }
    visit(valid ? codePoint : kReplacementCharacter);
    i += consumed;
  }
}

// Calls visit(unit) for every UTF-16 code unit of utf8's code points.
template <class Visit>
void forEachUtf16Unit(std::string_view utf8, Visit&& visit) {
  forEachCodePoint(utf8, [&](char32_t codePoint) {
    if (codePoint < 0x10000) {
      visit(static_cast<char16_t>(codePoint));
    } else {
      const char32_t offset = codePoint - 0x10000;
      visit(static_cast<char16_t>(0xD800 + (offset >> 10)));
      visit(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
  });
}

std::u16string toUtf16(std::string_view utf8);

// utf8 itself when it is valid, otherwise a copy with every invalid sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view utf8);
// True when utf8 holds no invalid sequence; copies it only when it holds a U+FFFD.
bool isValidUtf8(std::string_view utf8);

}  // namespace kestrune::text
