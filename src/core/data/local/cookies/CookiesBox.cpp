#include "core/data/local/cookies/CookiesBox.h"

#include <utility>

#include "core/utils/exception/Exception.h"

namespace kestrune {

CookiesBox::CookiesBox(std::vector<Cookie> dataCookies) : dataCookies_(std::move(dataCookies)) {}

std::int32_t CookiesBox::hashCode() const {
  std::uint32_t hash = 1;
  for (const auto& cookie : dataCookies_) {
    hash = 31u * hash + static_cast<std::uint32_t>(cookie.hashCode());
  }
  return static_cast<std::int32_t>(hash);
}

std::string CookiesBox::toString() const {
  std::string text = "CookiesBox(dataCookies=[";
  for (std::size_t i = 0; i < dataCookies_.size(); ++i) {
    if (i > 0) text += ", ";
    text += dataCookies_[i].toString();
  }
  return text + "])";
}

std::string CookiesBox::toJsonText() const { return nlohmann::ordered_json(*this).dump(); }

CookiesBox CookiesBox::fromJsonText(const std::string& text) {
  return nlohmann::ordered_json::parse(text).get<CookiesBox>();
}

}  // namespace kestrune

namespace nlohmann {

void adl_serializer<kestrune::CookiesBox>::to_json(ordered_json& out,
                                                   const kestrune::CookiesBox& box) {
  out = ordered_json::object();
  if (!box.dataCookies().empty()) out["dataCookies"] = box.dataCookies();
}

kestrune::CookiesBox adl_serializer<kestrune::CookiesBox>::from_json(const ordered_json& in) {
  if (!in.is_object()) throw kestrune::Exception("A cookie list must be a JSON object");
  std::vector<kestrune::Cookie> cookies;
  if (const auto member = in.find("dataCookies"); member != in.end()) {
    if (!member->is_array()) throw kestrune::Exception("Member 'dataCookies' is not an array");
    cookies.reserve(member->size());
    for (const auto& element : *member) cookies.push_back(element.get<kestrune::Cookie>());
  }
  return kestrune::CookiesBox(std::move(cookies));
}

}  // namespace nlohmann
