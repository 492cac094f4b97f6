#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "core/data/local/cookies/Cookie.h"
#include "core/data/remote/rest/client/ConverterFactory.h"
#include "core/data/remote/rest/client/HttpResponse.h"
#include "core/utils/record/OrderedMap.h"

namespace kestrune {

// The base of the kit's two converter factories. It overrides none of the factory operations.
class BaseRequestConverter : public ConverterFactory {
 public:
  using OnSuccess = std::function<std::any(OrderedMap<std::string, std::string> headers,
                                           std::vector<Cookie> cookies, std::string httpMethod,
                                           std::int32_t statusCode)>;
  // Gets the answer error (a RedirectAnswerError, ClientAnswerError, ServerAnswerError or a plain
  // AnswerError) as a thrown failure.
  using OnError = std::function<std::any(std::exception_ptr answerError)>;

  // A status above 299 goes to onError with its answer error, any other to onSuccess with the
  // first value of each header, the cookies of every Set-Cookie value, the method and the status.
  static std::any createResponseOrThrow(const HttpResponse& answer, const OnSuccess& onSuccess,
                                        const OnError& onError);
};

}  // namespace kestrune
