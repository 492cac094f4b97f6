#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "core/data/local/cookies/Cookies.h"
#include "core/data/local/cookies/CookiesBox.h"
#include "core/data/local/localStorage/LocalStorage.h"
#include "core/utils/logger/Logger.h"
#include "platform/threads/ForkSafeMutex.h"

namespace kestrune {

// Keeps the whole list as the JSON text of one CookiesBox under "appDataCookies" and reads that
// text afresh for every operation, so that a change made by another process is seen at once; the
// list is decoded again only when the text differs from the one read last. Each operation holds
// the store's lock, so that a save (read, change, write) never overlaps another and no cookie is
// lost.
//
// The server is untrusted, so the list is bounded: at most kMaximumCookies names, each cookie at
// most kMaximumCookieSize bytes of name and value together (as stored, invalid UTF-8 written as
// U+FFFD; the attributes are not counted). A cookie over that size is not stored, whatever its
// name: a stored name keeps its value (as a user agent ignores a cookie over its limits), and
// "umdid" is refused too. A new name once the list is full is not stored either, except "umdid",
// which the kit needs. Each refusal logs one line. A stored cookie is never evicted, and a stored
// name is updated by every cookie within the size.
class CookiesImpl : public Cookies {
 public:
  static constexpr std::size_t kMaximumCookies = 50;
  static constexpr std::size_t kMaximumCookieSize = 4096;

  explicit CookiesImpl(std::shared_ptr<LocalStorage> localStorage,
                       std::shared_ptr<Logger> logger = nullptr);

  using Cookies::saveCookie;
  void clearCookies() override;
  std::vector<Cookie> getAllCookies() override;
  std::string getAllCookiesAsString() override;
  std::optional<std::string> getKestruneId() override;
  std::optional<Cookie> getCookie(const std::string& key) override;
  std::optional<std::string> getUmDid() override;
  void saveCookie(Cookie cookie) override;

 private:
  // The stored list as last decoded, with the text it came from and its Cookie header value.
  struct Snapshot {
    std::string text;
    CookiesBox box;
    std::string header;
  };

  // The stored list, or null when none is stored; a text that does not decode throws. The caller
  // holds mutex_.
  std::shared_ptr<const Snapshot> readCookies();
  // Keeps box, whose JSON text is `text`, as the list read last. The caller holds mutex_.
  void remember(std::string text, CookiesBox box);
  std::optional<Cookie> findCookie(const std::string& key);
  void log(const std::string& message) const;

  const std::shared_ptr<LocalStorage> localStorage_;
  const std::shared_ptr<Logger> logger_;
  // In a forked child whose copy another thread held (its sections wait on the keychain, which
  // may outlast the fork's wait), the list read last is forgotten, as it may have been half
  // replaced, and read again from the keychain.
  platform::ForkSafeMutex mutex_{[this] { new (&last_) std::shared_ptr<const Snapshot>(); }};
  std::shared_ptr<const Snapshot> last_;
};

}  // namespace kestrune
