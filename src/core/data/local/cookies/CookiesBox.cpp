#include "core/data/local/cookies/CookiesBox.h"

#include <utility>

#include "core/utils/exception/Exception.h"
#include "core/utils/record/RecordHash.h"
#include "core/utils/record/RecordText.h"

namespace kestrune {

CookiesBox::CookiesBox(std::vector<Cookie> dataCookies) : dataCookies_(std::move(dataCookies)) {}

std::int32_t CookiesBox::hashCode() const { return recordHash::of(dataCookies_); }

std::string CookiesBox::toString() const {
  return "CookiesBox(dataCookies=" + recordText::of(dataCookies_) + ")";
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
