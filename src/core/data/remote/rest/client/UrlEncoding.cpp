#include "core/data/remote/rest/client/UrlEncoding.h"

namespace kestrune::urlEncoding {

std::string encode(std::string_view text, std::string_view blank) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += blank;
    } else {
      out += '%';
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
    if (!out.empty()) out += '&';
    out += encode(name, "+") + "=" + encode(*value, "+");
  }
  return out;
}

}  // namespace kestrune::urlEncoding
