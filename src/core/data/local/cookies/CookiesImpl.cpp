/*
 * Keeps the cookie list as one JSON text in local storage and serves lookups, saves and the Cookie
 * header from a cached Snapshot of that text. Each public operation takes mutex_, either directly
 * or through findCookie, and reads the stored text through readCookies. That text is decoded only
 * when it differs from the snapshot's. saveCookie writes the changed list back and records it
 * through remember, so the store and the snapshot hold the same text.
 */
#include "core/data/local/cookies/CookiesImpl.h"

#include <algorithm>
#include <utility>

#include "core/utils/text/Utf16.h"

namespace kestrune {

namespace {

constexpr const char* cookiesKey = "appDataCookies";
constexpr const char* umDidName = "umdid";

// Joins the cookies in list order as key=value pairs split by ';' with no space. Cookies a=1 and
// b=2 give "a=1;b=2", and an empty list gives "".
std::string headerOf(const std::vector<Cookie>& cookies) {
  std::string header;
  for (const auto& cookie : cookies) {
    if (!header.empty()) header += ';';
    header.append(cookie.key()).append("=").append(cookie.value());
  }
  return header;
}

}  // namespace

CookiesImpl::CookiesImpl(std::shared_ptr<LocalStorage> localStorage, std::shared_ptr<Logger> logger)
    : localStorage_(std::move(localStorage)), logger_(std::move(logger)) {}

std::shared_ptr<const CookiesImpl::Snapshot> CookiesImpl::readCookies() {
  auto text = localStorage_->getStringValue(cookiesKey);
  if (!text) {
    // With nothing stored the snapshot is dropped, and a save then starts from an empty box.
    last_ = nullptr;
    return nullptr;
  }
  // Only a text that differs from the last one is decoded again; an equal text reuses the last box
  // and header.
  if (!last_ || last_->text != *text) {
    auto box = CookiesBox::fromJsonText(*text);
    remember(std::move(*text), std::move(box));
  }
  return last_;
}

void CookiesImpl::remember(std::string text, CookiesBox box) {
  auto header = headerOf(box.dataCookies());
  last_ = std::make_shared<const Snapshot>(
      Snapshot{std::move(text), std::move(box), std::move(header)});
}

std::optional<Cookie> CookiesImpl::findCookie(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto list = readCookies();
  if (!list) return std::nullopt;
  const auto& cookies = list->box.dataCookies();
  const auto found = std::find_if(cookies.begin(), cookies.end(),
                                  [&key](const Cookie& cookie) { return cookie.key() == key; });
  if (found == cookies.end()) return std::nullopt;
  return *found;
}

void CookiesImpl::saveCookie(Cookie parsed) {
  // Matched, measured and kept as the store will hold it, so that a name with invalid UTF-8
  // finds itself again.
  Cookie cookie(
      text::toValidUtf8(parsed.key()), text::toValidUtf8(parsed.value()),
      parsed.expiresIn() ? std::optional(text::toValidUtf8(*parsed.expiresIn())) : std::nullopt);
  // Checked before the lock and the store read. A 4000-byte name with a 100-byte value gives 4100,
  // which is over 4096, so the cookie is refused.
  if (cookie.key().size() + cookie.value().size() > kMaximumCookieSize) {
    log("Set-Cookie not stored: its name and value exceed " + std::to_string(kMaximumCookieSize) +
        " bytes");
    return;
  }
  std::lock_guard lock(mutex_);
  const auto list = readCookies();
  auto box = list ? list->box : CookiesBox();
  auto& cookies = box.dataCookies();
  const auto found = std::find_if(cookies.begin(), cookies.end(), [&cookie](const Cookie& stored) {
    return stored.key() == cookie.key();
  });
  if (found != cookies.end()) {
    // Only the value changes; the stored cookie keeps the expiry it was first saved with.
    found->setValue(cookie.value());
  } else if (cookies.size() >= kMaximumCookies && cookie.key() != umDidName) {
    log("Set-Cookie \"" + cookie.key() + "\" not stored: " + std::to_string(cookies.size()) +
        " cookies are stored already");
    return;
  } else {
    cookies.push_back(std::move(cookie));
  }
  // If the save below throws, last_ is left as it was, so the snapshot never runs ahead of the
  // store.
  auto text = box.toJsonText();
  localStorage_->save(cookiesKey, text);
  remember(std::move(text), std::move(box));
}

std::vector<Cookie> CookiesImpl::getAllCookies() {
  std::lock_guard lock(mutex_);
  const auto list = readCookies();
  if (!list) return {};
  return list->box.dataCookies();
}

std::string CookiesImpl::getAllCookiesAsString() {
  std::lock_guard lock(mutex_);
  const auto list = readCookies();
  return list ? list->header : std::string();
}

std::optional<Cookie> CookiesImpl::getCookie(const std::string& key) { return findCookie(key); }

std::optional<std::string> CookiesImpl::getUmDid() {
  // findCookie takes mutex_ itself, so getCookie, getUmDid and getKestruneId call it without
  // holding the lock.
  const auto cookie = findCookie(umDidName);
  return cookie ? std::optional<std::string>(cookie->value()) : std::nullopt;
}

std::optional<std::string> CookiesImpl::getKestruneId() {
  const auto cookie = findCookie("kestruneId");
  return cookie ? std::optional<std::string>(cookie->value()) : std::nullopt;
}

void CookiesImpl::clearCookies() {
  std::lock_guard lock(mutex_);
  // Dropped before the removals, so even if one of them throws, the next read goes back to the
  // store.
  last_ = nullptr;
  localStorage_->removeValue(cookiesKey);
  localStorage_->removeValue("umdid");
  localStorage_->removeValue("umid");
}

void CookiesImpl::log(const std::string& message) const {
  if (logger_) logger_->log(message);
}

}  // namespace kestrune
