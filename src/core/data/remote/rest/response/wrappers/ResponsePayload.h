#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/data/local/cookies/Cookie.h"
#include "core/utils/record/OrderedMap.h"

namespace kestrune {

class ResponsePayloadSerializer;

// One answer of a stream-returning endpoint: status (below 300), first value of each header, the
// cookies of every Set-Cookie value, the request's method, and the body text (for an image
// answer, its content type).
class ResponsePayload {
 public:
  ResponsePayload(std::int32_t statusCode, OrderedMap<std::string, std::string> headers,
                  std::vector<Cookie> cookies, std::string httpMethod, std::string data);

  std::int32_t statusCode() const noexcept { return statusCode_; }
  const OrderedMap<std::string, std::string>& headers() const noexcept { return headers_; }
  const std::vector<Cookie>& cookies() const noexcept { return cookies_; }
  const std::string& httpMethod() const noexcept { return httpMethod_; }
  const std::string& data() const& noexcept { return data_; }
  // Hands the body text on without copying it.
  std::string data() && noexcept { return std::move(data_); }

  bool operator==(const ResponsePayload& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;
  // The JSON form; the kit itself never writes or reads it.
  static const ResponsePayloadSerializer& serializer();

 private:
  std::int32_t statusCode_;
  OrderedMap<std::string, std::string> headers_;
  std::vector<Cookie> cookies_;
  std::string httpMethod_;
  std::string data_;
};

}  // namespace kestrune
