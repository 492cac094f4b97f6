/*
 * Tests how thrown objects become the REST layer's error types and how those turn back into what a
 * host sees. fromException and fromThrowable turn an answer error into an HttpError unless its
 * status is above 599, and take the message from the error, then its cause, then its type name. A
 * thrown transport error comes back as the very same object. The extraction function turns
 * transport errors into plain exceptions and passes others through, and getOrNull looks up a
 * header without regard to letter case.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/data/remote/rest/ExtractException.h"
#include "core/data/remote/rest/GenericError.h"
#include "core/data/remote/rest/GetOrNull.h"
#include "core/data/remote/rest/HttpError.h"
#include "core/data/remote/rest/RestClientException.h"
#include "core/data/remote/rest/response/AnswerError.h"
#include "core/data/remote/rest/response/ServerAnswerError.h"
#include "core/utils/serviceLocator/UnRegisteredDependencyException.h"

namespace kestrune {
namespace {

// Rethrows the stored exception so its what() text can be read.
std::string messageIn(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& exception) {
    return exception.what();
  }
}

HttpResponse answer(int status) {
  // The header X-A appears twice, so tests can see which of the two values a conversion keeps.
  return HttpResponse(status, "R", {{"X-A", "1"}, {"X-A", "2"}}, "body", "POST", "http://h/p");
}

TEST(RestClientExceptionTest, answerErrorsBecomeHttpErrorsExceptAbove599) {
  const ServerAnswerError server(answer(503), "body");
  const auto error = RestClientException::fromException(server);
  const auto* http = dynamic_cast<const HttpError*>(error.get());
  ASSERT_TRUE(http);
  EXPECT_EQ(http->statusCode(), 503);
  EXPECT_EQ(http->httpMethod(), "POST");
  // Of the two same-named headers, the HttpError keeps the later value.
  EXPECT_EQ(http->headers().at("X-A"), "2");
  EXPECT_EQ(http->messageText(), server.messageText());

  // 600 is past the HTTP status range, so the same kind of answer error becomes a GenericError
  // with the same text.
  const AnswerError bad(answer(600), "body");
  const auto generic = RestClientException::fromException(bad);
  EXPECT_TRUE(dynamic_cast<const GenericError*>(generic.get()));
  EXPECT_EQ(generic->messageText(), bad.messageText());
}

TEST(RestClientExceptionTest, messageFallsBackToCauseThenStackTraceText) {
  // This exception has no message of its own, so the cause's text "x" is used in both conversion
  // forms.
  const Exception withCause(std::nullopt, std::make_exception_ptr(Exception(std::string("x"))));
  EXPECT_EQ(RestClientException::fromException(withCause)->messageText(), "x");
  EXPECT_EQ(RestClientException::fromThrowable(std::make_exception_ptr(withCause))->messageText(),
            "x");
  const Exception bare;
  // With neither a message nor a cause, the text falls back to the type's qualified name.
  EXPECT_EQ(RestClientException::fromException(bare)->messageText(), "kestrune::Exception");
}

TEST(RestClientExceptionTest, fromThrowableKeepsTheVerySameTransportError) {
  const auto thrown = std::make_exception_ptr(HttpError("m", {}, "GET", 404));
  const auto first = RestClientException::fromThrowable(thrown);
  // A thrown RestClientException is returned as the same object each time, not wrapped again.
  EXPECT_EQ(first.get(), RestClientException::fromThrowable(thrown).get());
  EXPECT_EQ(dynamic_cast<const HttpError*>(first.get())->statusCode(), 404);
}

TEST(RestClientExceptionTest, errorKindUsesItsOwnTextNotItsCause) {
  // std::bad_alloc becomes a GenericError; only a non-empty text is checked, since the library's
  // what() text is not fixed.
  const auto error = RestClientException::fromThrowable(std::make_exception_ptr(std::bad_alloc()));
  EXPECT_TRUE(dynamic_cast<const GenericError*>(error.get()));
  EXPECT_FALSE(error->messageText().empty());
  // A thrown object that is no exception is named by its type.
  EXPECT_EQ(RestClientException::fromThrowable(std::make_exception_ptr(42))->messageText(), "int");
}

TEST(RestClientExceptionTest, extractionGivesThePlainExceptionTheHostSees) {
  EXPECT_EQ(messageIn(extractExceptionFromRestClientExceptionOrReturnException(
                std::make_exception_ptr(HttpError("m", {}, "GET", 404)))),
            "404 m");
  EXPECT_EQ(messageIn(extractExceptionFromRestClientExceptionOrReturnException(
                std::make_exception_ptr(GenericError("g")))),
            "g");
  // An unregistered dependency is replaced by a message asking for initialization first, whatever
  // its own text.
  EXPECT_EQ(
      messageIn(extractExceptionFromRestClientExceptionOrReturnException(
          std::make_exception_ptr(UnRegisteredDependencyException("T could not be resolved!")))),
      "Function was accessed before SDK initialization. Please call the initialize function "
      "first!");
  const auto other = std::make_exception_ptr(std::runtime_error("r"));
  // Any other exception comes back unchanged as the very same exception_ptr.
  EXPECT_EQ(extractExceptionFromRestClientExceptionOrReturnException(other), other);
}

TEST(RestClientExceptionTest, getOrNullIgnoresLetterCaseAndTakesTheFirstInMapOrder) {
  for (const char* key : {"Set-Cookie", "set-cookie", "SET-COOKIE"}) {
    // With no key argument the lookup is for Set-Cookie, found here in each of three letter cases.
    EXPECT_EQ(getOrNull(OrderedMap<std::string, std::string>{{key, "v"}}), "v");
  }
  EXPECT_FALSE(getOrNull(OrderedMap<std::string, std::string>{}));
  // With two keys that differ only in case, the first in insertion order wins.
  EXPECT_EQ(
      getOrNull(OrderedMap<std::string, std::string>{{"SET-COOKIE", "1"}, {"set-cookie", "2"}}),
      "1");
  // A second argument gives the key; "x" still finds "X".
  EXPECT_EQ(getOrNull(std::map<std::string, int>{{"X", 1}}, "x"), 1);
}

}  // namespace
}  // namespace kestrune
