#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/data/local/cookies/Cookie.h"
#include "core/data/remote/rest/client/ConverterFactory.h"
#include "core/data/remote/rest/response/wrappers/ResponseFailure.h"
#include "core/utils/record/OrderedMap.h"
#include "core/utils/record/RecordText.h"

namespace kestrune {

// The result of a suspending endpoint operation: Success with the answer's status, headers,
// cookies and body, or Failure with the transport error.
template <class T>
class Response {
 public:
  struct Success {
    std::int32_t statusCode = 0;
    OrderedMap<std::string, std::string> headers{};
    std::vector<Cookie> cookies{};
    std::optional<T> data{};

    bool operator==(const Success& other) const {
      return statusCode == other.statusCode && sameEntries(headers, other.headers) &&
             cookies == other.cookies && data == other.data;
    }
    std::string toString() const {
      return "Success(statusCode=" + recordText::of(statusCode) +
             ", headers=" + recordText::of(headers) + ", cookies=" + recordText::of(cookies) +
             ", data=" + recordText::of(data) + ")";
    }
  };
  using Failure = ResponseFailure;

  Response(Success success) : value_(std::move(success)) {}
  Response(Failure failure) : value_(std::move(failure)) {}

  const Success* success() const noexcept { return std::get_if<Success>(&value_); }
  const Failure* failure() const noexcept { return std::get_if<Failure>(&value_); }

 private:
  std::variant<Success, Failure> value_;
};

// A converter that cannot read the body type gives a bare ResponseFailure, valid for any T.
template <class T>
struct ConvertedResult<Response<T>> {
  static Response<T> from(std::any result) {
    if (auto* failure = std::any_cast<ResponseFailure>(&result)) return Response<T>(*failure);
    return std::any_cast<Response<T>>(std::move(result));
  }
};

}  // namespace kestrune
