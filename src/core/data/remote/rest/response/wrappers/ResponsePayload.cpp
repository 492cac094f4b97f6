/*
 * Implements the record behaviour of ResponsePayload. The constructor moves every part in,
 * equality goes member by member, the hash covers the same five fields and toString gives a
 * readable form. serializer() hands out the shared JSON serializer.
 */
#include "core/data/remote/rest/response/wrappers/ResponsePayload.h"

#include "core/data/remote/rest/response/wrappers/ResponsePayloadSerializer.h"
#include "core/utils/record/RecordHash.h"
#include "core/utils/record/RecordText.h"

namespace kestrune {

ResponsePayload::ResponsePayload(std::int32_t statusCode,
                                 OrderedMap<std::string, std::string> headers,
                                 std::vector<Cookie> cookies, std::string httpMethod,
                                 std::string data)
    : statusCode_(statusCode),
      headers_(std::move(headers)),
      cookies_(std::move(cookies)),
      httpMethod_(std::move(httpMethod)),
      data_(std::move(data)) {}

// Headers are compared with sameEntries rather than the map's own operator, while the other four
// fields use plain equality.
bool ResponsePayload::operator==(const ResponsePayload& other) const {
  return statusCode_ == other.statusCode_ && sameEntries(headers_, other.headers_) &&
         cookies_ == other.cookies_ && httpMethod_ == other.httpMethod_ && data_ == other.data_;
}

std::int32_t ResponsePayload::hashCode() const {
  return recordHash::ofFields(statusCode_, headers_, cookies_, httpMethod_, data_);
}

const ResponsePayloadSerializer& ResponsePayload::serializer() {
  return ResponsePayloadSerializer::instance();
}

// httpMethod and data are pasted in raw rather than through recordText, so the body text appears
// unquoted.
std::string ResponsePayload::toString() const {
  return "ResponsePayload(statusCode=" + recordText::of(statusCode_) +
         ", headers=" + recordText::of(headers_) + ", cookies=" + recordText::of(cookies_) +
         ", httpMethod=" + httpMethod_ + ", data=" + data_ + ")";
}

}  // namespace kestrune
