/*
 * Builds the converter for suspending operations whose declared Response body is text. convert
 * does all its work at once and wraps the result in an already-completed Suspend. convertNow
 * yields either a Response<std::string> carrying the body or a bare ResponseFailure, which
 * ConvertedResult<Response<T>> turns into a Response of any T.
 */
#include "core/data/remote/rest/response/responseConverter/SuspendResponseConverter.h"

#include "core/data/remote/rest/response/wrappers/Response.h"
#include "core/utils/exception/IllegalStateException.h"

namespace kestrune {

namespace {

class ResponseConverterOfText : public ConverterFactory::SuspendResponseConverter {
 public:
  explicit ResponseConverterOfText(TypeData typeData) : typeData_(std::move(typeData)) {}

  Suspend<std::any> convert(HttpResponse answer) const override {
    return Suspend<std::any>::value(convertNow(answer));
  }

 private:
  std::any convertNow(const HttpResponse& answer) const {
    try {
      // The body is read as the declared body type before the status is looked at.
      const auto& arguments = typeData_.arguments();
      // Only a first type argument of std::string is handled; a Response<int>, for example, throws
      // here and ends as a ResponseFailure through the catch below.
      if (arguments.empty() || arguments.front().type() != typeid(std::string)) {
        throw IllegalStateException(std::string("No transformation found for the body type of ") +
                                    typeData_.type().name());
      }
      std::string body = answer.bodyAsText();
      return BaseRequestConverter::createResponseOrThrow(
          answer,
          [&body](OrderedMap<std::string, std::string> headers, std::vector<Cookie> cookies,
                  std::string, std::int32_t statusCode) -> std::any {
            return Response<std::string>(Response<std::string>::Success{
                statusCode, std::move(headers), std::move(cookies), std::move(body)});
          },
          [](std::exception_ptr answerError) -> std::any {
            return ResponseFailure(RestClientException::fromThrowable(answerError));
          });
    } catch (...) {
      // Any throw becomes a failure value, including the one above and one from reading the body,
      // so convert itself does not throw.
      return ResponseFailure(RestClientException::fromThrowable(std::current_exception()));
    }
  }

  TypeData typeData_;
};

}  // namespace

std::shared_ptr<ConverterFactory::SuspendResponseConverter>
SuspendResponseConverter::suspendResponseConverter(const TypeData& typeData,
                                                   const InterfaceClient&) const {
  return std::make_shared<ResponseConverterOfText>(typeData);
}

}  // namespace kestrune
