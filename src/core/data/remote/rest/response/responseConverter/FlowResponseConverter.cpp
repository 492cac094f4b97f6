/*
 * Turns a performed HTTP request into a cold Flow of ResponsePayload. The factory hands out a
 * fresh StreamConverter whatever the type data. Its convert chains payloadOf onto the suspended
 * request. payloadOf uses createResponseOrThrow to build the payload for a successful answer or to
 * rethrow the answer error, so a collection fails instead of emitting.
 */
#include "core/data/remote/rest/response/responseConverter/FlowResponseConverter.h"

#include "core/data/remote/rest/response/wrappers/ResponsePayload.h"
#include "core/utils/coroutinesDispatcher/Flow.h"
#include "core/utils/text/Utf16.h"

namespace kestrune {

namespace {

ResponsePayload payloadOf(const HttpResponse& answer) {
  auto result = BaseRequestConverter::createResponseOrThrow(
      answer,
      [&answer](OrderedMap<std::string, std::string> headers, std::vector<Cookie> cookies,
                std::string httpMethod, std::int32_t statusCode) -> std::any {
        const auto type = answer.contentType();
        // The content type's parameters are the server's bytes: clean them as a body is cleaned.
        std::string data = type && type->match("image/*") ? text::toValidUtf8(type->toString())
                                                          : answer.bodyAsText();
        return ResponsePayload(statusCode, std::move(headers), std::move(cookies),
                               std::move(httpMethod), std::move(data));
      },
      [](std::exception_ptr answerError) -> std::any { std::rethrow_exception(answerError); });
  // The success branch always yields a ResponsePayload and the error branch never returns, so this
  // cast meets no other type.
  return std::any_cast<ResponsePayload>(std::move(result));
}

class StreamConverter : public ConverterFactory::ResponseConverter {
 public:
  std::any convert(Suspend<HttpResponse> performRequest) const override {
    return Flow<ResponsePayload>::fromSuspend(performRequest.then(&payloadOf));
  }
};

}  // namespace

std::shared_ptr<ConverterFactory::ResponseConverter> FlowResponseConverter::responseConverter(
    const TypeData&, const InterfaceClient&) const {
  return std::make_shared<StreamConverter>();
}

}  // namespace kestrune
