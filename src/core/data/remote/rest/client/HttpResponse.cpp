/*
 * Holds one received answer and reads it without changing it. Header lookups compare names without
 * letter case, and the Content-Type header is parsed again on each call. bodyAsText picks a
 * decoder from that type's charset parameter. groupByName is shared with the trace, which sorts
 * the groups, and with the response converter, which keeps the first value of each group.
 */
#include "core/data/remote/rest/client/HttpResponse.h"

#include <unordered_map>

#include "core/data/remote/rest/client/CharsetDecodingException.h"
#include "core/data/remote/rest/client/HeaderText.h"
#include "core/utils/text/Utf16.h"

namespace kestrune {

using headerText::equalsIgnoringCase;

HttpResponse::HttpResponse(std::int32_t statusCode, std::string reason, HttpHeaders headers,
                           std::string body, std::string requestMethod, std::string requestUrl)
    : statusCode_(statusCode),
      // The reason reaches the host inside error texts, which are always valid UTF-8.
      reason_(text::toValidUtf8(reason)),
      headers_(std::move(headers)),
      body_(std::move(body)),
      requestMethod_(std::move(requestMethod)),
      requestUrl_(std::move(requestUrl)) {}

std::string HttpResponse::statusText() const { return std::to_string(statusCode_) + " " + reason_; }

// A linear scan over every header pair, so repeated names keep their received order; a name that
// is absent gives an empty vector.
std::vector<std::string> HttpResponse::headerValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers_) {
    if (equalsIgnoringCase(key, name)) values.push_back(value);
  }
  return values;
}

GroupedHeaders groupByName(const HttpHeaders& headers) {
  GroupedHeaders grouped;
  // Indexed by the lower-case name, so that many headers group in linear time.
  std::unordered_map<std::string, std::size_t> places;
  for (const auto& [key, value] : headers) {
    // try_emplace inserts only the first lower-case spelling, so "Set-Cookie" followed by
    // "set-cookie" both land in group 0, which is named "Set-Cookie".
    const auto [place, added] = places.try_emplace(headerText::toLower(key), grouped.size());
    if (added) {
      grouped.emplace_back(key, std::vector<std::string>{value});
    } else {
      grouped[place->second].second.push_back(value);
    }
  }
  return grouped;
}

std::optional<ContentType> HttpResponse::contentType() const {
  const auto values = headerValues("Content-Type");
  if (values.empty()) return std::nullopt;
  // When the answer carries several Content-Type headers, only the first counts.
  return ContentType::parse(values.front());
}

std::string HttpResponse::bodyAsText() const {
  const auto type = contentType();
  // The name is lower-cased before it is compared, so "UTF-8" matches "utf-8". A missing header
  // and a missing charset parameter both fall back to UTF-8.
  const std::string charset = headerText::toLower(
      type ? type->parameter("charset").value_or("utf-8") : std::string("utf-8"));
  if (charset == "utf-8" || charset == "utf8") return text::toValidUtf8(body_);
  if (charset == "us-ascii" || charset == "ascii" || charset == "iso-8859-1" ||
      charset == "latin1" || charset == "iso_8859-1") {
    // Both ASCII spellings contain "ascii" and none of the three Latin-1 spellings does, so this
    // one test tells the two families apart.
    const bool ascii = charset.find("ascii") != std::string::npos;
    std::string out;
    out.reserve(body_.size());
    for (unsigned char byte : body_) {
      if (byte < 0x80) {
        out += static_cast<char>(byte);
      } else if (ascii) {
        // Under ASCII a byte from 0x80 up has no meaning, so it becomes the three UTF-8 bytes of
        // U+FFFD.
        out += "\xEF\xBF\xBD";
      } else {
        // A Latin-1 byte value equals its code point, so each byte from 0x80 up becomes two UTF-8
        // bytes: 0xE9 gives 0xC3 then 0xA9.
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
      }
    }
    return out;
  }
  // The name is the server's and reaches the host inside error texts, as the reason does.
  throw CharsetDecodingException("Unsupported charset: " + text::toValidUtf8(charset));
}

}  // namespace kestrune
