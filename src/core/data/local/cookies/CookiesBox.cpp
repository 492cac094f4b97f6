/*
 * Gives the stored cookie list its hash, text form and JSON round trip through
 * CookiesBoxSerializer.
 */
#include "core/data/local/cookies/CookiesBox.h"

#include <utility>

#include "core/data/local/cookies/CookiesBoxSerializer.h"
#include "core/utils/json/Json.h"
#include "core/utils/record/RecordHash.h"
#include "core/utils/record/RecordText.h"

namespace kestrune {

CookiesBox::CookiesBox(std::vector<Cookie> dataCookies) : dataCookies_(std::move(dataCookies)) {}

// Hashes the list alone, the only field operator== compares.
std::int32_t CookiesBox::hashCode() const { return recordHash::of(dataCookies_); }

std::string CookiesBox::toString() const {
  return "CookiesBox(dataCookies=" + recordText::of(dataCookies_) + ")";
}

const CookiesBoxSerializer& CookiesBox::serializer() { return CookiesBoxSerializer::instance(); }

// Writes with default settings, while reading skips unknown members, so text with extra members
// still reads back.
std::string CookiesBox::toJsonText() const { return Json().encodeToString(serializer(), *this); }

CookiesBox CookiesBox::fromJsonText(const std::string& text) {
  // A reader of its own for every read.
  return Json(JsonSettings{.ignoreUnknownKeys = true}).decodeFromString(serializer(), text);
}

}  // namespace kestrune
