#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/data/local/cookies/Cookie.h"

namespace kestrune {

class CookiesBoxSerializer;

// The stored cookie list, in the order in which the names were first saved.
class CookiesBox {
 public:
  explicit CookiesBox(std::vector<Cookie> dataCookies = {});

  std::vector<Cookie>& dataCookies() noexcept { return dataCookies_; }
  const std::vector<Cookie>& dataCookies() const noexcept { return dataCookies_; }

  bool operator==(const CookiesBox&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;

  static const CookiesBoxSerializer& serializer();

  // Compact JSON; "dataCookies" is left out when the list is empty.
  std::string toJsonText() const;
  // Ignores unknown members at every level, is otherwise strict; throws on malformed text.
  static CookiesBox fromJsonText(const std::string& text);

 private:
  std::vector<Cookie> dataCookies_;
};

}  // namespace kestrune
