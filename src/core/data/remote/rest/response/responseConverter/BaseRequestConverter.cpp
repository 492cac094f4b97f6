/*
 * Sorts an answer into success or failure for the converter factories. A status above 299 becomes
 * one of four AnswerError kinds, chosen by status range. Any other answer is reduced to its
 * headers, cookies, method and status. Both outcomes go through the caller's callbacks, and their
 * std::any result is returned unchanged.
 */
#include "core/data/remote/rest/response/responseConverter/BaseRequestConverter.h"

#include "core/data/remote/rest/client/CharsetDecodingException.h"
#include "core/data/remote/rest/client/ServerCookieParser.h"
#include "core/data/remote/rest/response/ClientAnswerError.h"
#include "core/data/remote/rest/response/RedirectAnswerError.h"
#include "core/data/remote/rest/response/ServerAnswerError.h"

namespace kestrune {

namespace {

std::exception_ptr answerErrorOf(const HttpResponse& answer) {
  std::string text;
  try {
    text = answer.bodyAsText();
  } catch (const CharsetDecodingException& failure) {
    // A body in an unknown charset still produces an error. Its text becomes the decoding
    // failure's message, or the stackTraceTextOf text when there is no message.
    text = messageOf(failure).value_or(stackTraceTextOf(failure));
  }
  const auto status = answer.statusCode();
  if (status >= 300 && status <= 399)
    return std::make_exception_ptr(RedirectAnswerError(answer, text));
  if (status >= 400 && status <= 499)
    return std::make_exception_ptr(ClientAnswerError(answer, text));
  if (status >= 500 && status <= 599)
    return std::make_exception_ptr(ServerAnswerError(answer, text));
  // Coming from createResponseOrThrow, only a status of 600 or more reaches this line.
  return std::make_exception_ptr(AnswerError(answer, text));
}

std::vector<Cookie> cookiesOf(const HttpResponse& answer) {
  std::vector<Cookie> cookies;
  for (const auto& value : answer.headerValues("Set-Cookie")) {
    // A single header value may hold several cookies joined by commas.
    for (const auto text : ServerCookieParser::split(value)) {
      const auto cookie = ServerCookieParser::parse(text);
      // A cookie without a readable Expires gets the text "null" as its expiry.
      cookies.emplace_back(cookie.name, cookie.value,
                           cookie.expiresMillis ? std::to_string(*cookie.expiresMillis) : "null");
    }
  }
  return cookies;
}

}  // namespace

std::any BaseRequestConverter::createResponseOrThrow(const HttpResponse& answer,
                                                     const OnSuccess& onSuccess,
                                                     const OnError& onError) {
  if (answer.statusCode() > 299) return onError(answerErrorOf(answer));
  OrderedMap<std::string, std::string> headers;
  // Grouping merges names that differ only in letter case, and only the first value is kept. With
  // two Set-Cookie headers, only the first is kept here, although cookiesOf reads both.
  for (auto& [name, values] : answer.groupedHeaders()) {
    if (!values.empty()) headers.emplace(name, values.front());
  }
  return onSuccess(std::move(headers), cookiesOf(answer), answer.requestMethod(),
                   answer.statusCode());
}

}  // namespace kestrune
