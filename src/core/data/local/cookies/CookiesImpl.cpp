#include "core/data/local/cookies/CookiesImpl.h"

#include <algorithm>
#include <utility>

namespace kestrune {

namespace {

constexpr const char* cookiesKey = "appDataCookies";

}  // namespace

CookiesImpl::CookiesImpl(std::shared_ptr<LocalStorage> localStorage)
    : localStorage_(std::move(localStorage)) {}

std::optional<CookiesBox> CookiesImpl::readCookies() {
  const auto text = localStorage_->getStringValue(cookiesKey);
  if (!text) return std::nullopt;
  return CookiesBox::fromJsonText(*text);
}

std::optional<Cookie> CookiesImpl::findCookie(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto box = readCookies();
  if (!box) return std::nullopt;
  const auto& cookies = box->dataCookies();
  const auto found = std::find_if(cookies.begin(), cookies.end(),
                                  [&key](const Cookie& cookie) { return cookie.key() == key; });
  if (found == cookies.end()) return std::nullopt;
  return *found;
}

void CookiesImpl::saveCookie(const std::string& text) {
  std::lock_guard lock(mutex_);
  auto box = readCookies().value_or(CookiesBox());
  auto cookie = Cookie::parse(text);
  auto& cookies = box.dataCookies();
  const auto found = std::find_if(cookies.begin(), cookies.end(), [&cookie](const Cookie& stored) {
    return stored.key() == cookie.key();
  });
  if (found != cookies.end()) {
    found->setValue(cookie.value());
  } else {
    cookies.push_back(std::move(cookie));
  }
  localStorage_->save(cookiesKey, box.toJsonText());
}

std::vector<Cookie> CookiesImpl::getAllCookies() {
  std::lock_guard lock(mutex_);
  auto box = readCookies();
  if (!box) return {};
  return std::move(box->dataCookies());
}

std::string CookiesImpl::getAllCookiesAsString() {
  std::string header;
  for (const auto& cookie : getAllCookies()) {
    if (!header.empty()) header += ';';
    header += cookie.key() + "=" + cookie.value();
  }
  return header;
}

std::optional<Cookie> CookiesImpl::getCookie(const std::string& key) { return findCookie(key); }

std::optional<std::string> CookiesImpl::getUmDid() {
  const auto cookie = findCookie("umdid");
  return cookie ? std::optional<std::string>(cookie->value()) : std::nullopt;
}

std::optional<std::string> CookiesImpl::getKestruneId() {
  const auto cookie = findCookie("kestruneId");
  return cookie ? std::optional<std::string>(cookie->value()) : std::nullopt;
}

void CookiesImpl::clearCookies() {
  std::lock_guard lock(mutex_);
  localStorage_->removeValue(cookiesKey);
  localStorage_->removeValue("umdid");
  localStorage_->removeValue("umid");
}

}  // namespace kestrune
