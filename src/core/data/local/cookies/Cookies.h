#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/data/local/cookies/Cookie.h"

namespace kestrune {

// The cookies the service has set, kept in the key-value store so that later calls send them
// back. Names compare exactly; one cookie per name.
class Cookies {
 public:
  virtual ~Cookies() = default;

  // Removes the stored list and the keys "umdid" and "umid".
  virtual void clearCookies() = 0;
  virtual std::vector<Cookie> getAllCookies() = 0;
  // name=value pairs joined by ";", or the empty text.
  virtual std::string getAllCookiesAsString() = 0;
  // The value of the cookie "kestruneId".
  virtual std::optional<std::string> getKestruneId() = 0;
  virtual std::optional<Cookie> getCookie(const std::string& key) = 0;
  // The value of the cookie "umdid".
  virtual std::optional<std::string> getUmDid() = 0;
  // Parses one Set-Cookie value (Cookie::parse, whose failure stores nothing) and saves it.
  void saveCookie(const std::string& text) { saveCookie(Cookie::parse(text)); }
  // Updates the cookie of that name in place (keeping its expiry) or appends it.
  virtual void saveCookie(Cookie cookie) = 0;
};

}  // namespace kestrune
