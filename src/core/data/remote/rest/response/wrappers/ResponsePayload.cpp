#include "core/data/remote/rest/response/wrappers/ResponsePayload.h"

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

bool ResponsePayload::operator==(const ResponsePayload& other) const {
  return statusCode_ == other.statusCode_ && sameEntries(headers_, other.headers_) &&
         cookies_ == other.cookies_ && httpMethod_ == other.httpMethod_ && data_ == other.data_;
}

std::int32_t ResponsePayload::hashCode() const {
  return recordHash::ofFields(statusCode_, headers_, cookies_, httpMethod_, data_);
}

std::string ResponsePayload::toString() const {
  return "ResponsePayload(statusCode=" + recordText::of(statusCode_) +
         ", headers=" + recordText::of(headers_) + ", cookies=" + recordText::of(cookies_) +
         ", httpMethod=" + httpMethod_ + ", data=" + data_ + ")";
}

}  // namespace kestrune

namespace nlohmann {

void adl_serializer<kestrune::ResponsePayload>::to_json(ordered_json& out,
                                                        const kestrune::ResponsePayload& payload) {
  ordered_json headers = ordered_json::object();
  for (const auto& [name, value] : payload.headers()) headers[name] = value;
  out = ordered_json{{"statusCode", payload.statusCode()},
                     {"headers", std::move(headers)},
                     {"cookies", payload.cookies()},
                     {"httpMethod", payload.httpMethod()},
                     {"data", payload.data()}};
}

kestrune::ResponsePayload adl_serializer<kestrune::ResponsePayload>::from_json(
    const ordered_json& in) {
  kestrune::OrderedMap<std::string, std::string> headers;
  for (const auto& [name, value] : in.at("headers").items()) {
    headers[name] = value.get<std::string>();
  }
  return kestrune::ResponsePayload(in.at("statusCode").get<std::int32_t>(), std::move(headers),
                                   in.at("cookies").get<std::vector<kestrune::Cookie>>(),
                                   in.at("httpMethod").get<std::string>(),
                                   in.at("data").get<std::string>());
}

}  // namespace nlohmann
