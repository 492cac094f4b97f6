/*
 * Percent-encodes text for URLs and form bodies. encode first replaces invalid UTF-8 and then
 * works byte by byte; form joins the encoded fields with "&". The query helpers differ only in how
 * a blank is written.
 */
#include "core/data/remote/rest/client/UrlEncoding.h"

#include "core/utils/text/Utf16.h"

namespace kestrune::urlEncoding {

std::string encode(std::string_view text, std::string_view blank) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Invalid UTF-8 goes out as U+FFFD, like every other text the kit encodes.
  const std::string valid = text::toValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (unsigned char c : valid) {
    // Each byte of a multi-byte character is encoded on its own, so "é" becomes "%C3%A9".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += blank;
    } else {
      out += '%';
      // The high nibble comes first, then the low one: the byte 0x2F gives "%2F".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string form(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!value) continue;
    // The test is on out, so a first field without a value adds no leading "&".
    if (!out.empty()) out += '&';
    out += encode(name, "+") + "=" + encode(*value, "+");
  }
  return out;
}

}  // namespace kestrune::urlEncoding
