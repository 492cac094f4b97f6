#pragma once

#include <memory>
#include <mutex>

#include "core/data/local/cookies/Cookies.h"
#include "core/data/local/cookies/CookiesBox.h"
#include "core/data/local/localStorage/LocalStorage.h"

namespace kestrune {

// Keeps the whole list as the JSON text of one CookiesBox under "appDataCookies" and reads it
// afresh for every operation. Each operation holds the store's lock, so that a save (read,
// change, write) never overlaps another and no cookie is lost.
class CookiesImpl : public Cookies {
 public:
  explicit CookiesImpl(std::shared_ptr<LocalStorage> localStorage);

  void clearCookies() override;
  std::vector<Cookie> getAllCookies() override;
  std::string getAllCookiesAsString() override;
  std::optional<std::string> getKestruneId() override;
  std::optional<Cookie> getCookie(const std::string& key) override;
  std::optional<std::string> getUmDid() override;
  void saveCookie(const std::string& text) override;

 private:
  // The stored list, or nothing when none is stored; a text that does not decode throws.
  std::optional<CookiesBox> readCookies();
  std::optional<Cookie> findCookie(const std::string& key);

  const std::shared_ptr<LocalStorage> localStorage_;
  std::mutex mutex_;
};

}  // namespace kestrune
