/*
 * Tests the REST client end to end against a local test server. The client builds its HTTP client
 * from a user agent, platform and logger, and hands out an interface client: the stream form emits
 * response payloads, and the call form gives a Response that holds either success or failure.
 * Helpers run both forms on the looper dispatcher and pump the main run loop until they finish,
 * while a recording logger keeps every trace block. Tests cover the status rules, repeated
 * headers, cookies, charsets, invalid UTF-8 both ways, request headers and bodies, the trace,
 * timeouts, refused connections and certificate pinning.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/MainRunLoop.h>
#include <kestrune/platform/UrlSessionSettings.h>

#include <mutex>
#include <optional>

#include "core/data/remote/rest/GenericError.h"
#include "core/data/remote/rest/HttpError.h"
#include "core/data/remote/rest/UserAgentParams.h"
#include "core/data/remote/rest/client/HttpRequestTimeoutException.h"
#include "core/data/remote/rest/client/RestClientImpl.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/data/remote/rest/response/wrappers/Response.h"
#include "core/data/remote/rest/response/wrappers/ResponsePayload.h"
#include "core/utils/coroutinesDispatcher/Flow.h"
#include "core/utils/coroutinesDispatcher/IosDispatchers.h"
#include "core/utils/logger/LoggerImpl.h"
#include "core/utils/text/Utf16.h"
#include "support/TestCertificates.h"
#include "support/TestServer.h"

namespace kestrune {
namespace {

using platform::MainRunLoop;
using test::RecordedRequest;
using test::ScriptedResponse;
using test::TestServer;
using namespace std::chrono_literals;

// Keeps every message under a mutex; when a tag is given it is joined to the message with no
// separator.
class RecordingLogger : public Logger {
 public:
  void log(const std::string& message) override { record(message); }
  void log(const std::string& tag, const std::string& message) override { record(tag + message); }
  void prettyPrint(const std::string& text) override { record(text); }
  // Returns a copy taken under the lock, so the caller can read it while logging goes on.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void record(const std::string& text) {
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Collected {
  std::vector<ResponsePayload> items;
  std::exception_ptr failure;
};

// Collects on the main run loop, the way the kit runs its requests.
Collected collect(const Flow<ResponsePayload>& flow) {
  Collected collected;
  bool ended = false;
  // Collection starts as a looper task and the loop is then pumped, so the start and every item
  // run on the loop.
  CoroutinesDispatcher::instance().looperDispatcher.dispatch([&] {
    flow.collect({[&](ResponsePayload item, Flow<ResponsePayload>::Next next) {
                    collected.items.push_back(std::move(item));
                    // Each item asks for the next one at once, so the whole stream is read.
                    next();
                  },
                  [&](std::exception_ptr failure) {
                    collected.failure = failure;
                    // Only the end callback sets ended, with a null failure on a normal end; items
                    // alone never end the wait.
                    ended = true;
                  }});
  });
  // If the wait times out the EXPECT fails and whatever was collected so far is returned.
  EXPECT_TRUE(MainRunLoop::main().runUntil([&] { return ended; }, 30s));
  return collected;
}

template <class T>
std::variant<T, std::exception_ptr> await(const Suspend<T>& operation) {
  std::optional<std::variant<T, std::exception_ptr>> result;
  CoroutinesDispatcher::instance().looperDispatcher.dispatch([&] {
    // The index names the value's alternative explicitly, so a value can never be taken as the
    // failure.
    operation.start([&](T value) { result.emplace(std::in_place_index<0>, std::move(value)); },
                    [&](std::exception_ptr failure) { result.emplace(failure); });
  });
  EXPECT_TRUE(MainRunLoop::main().runUntil([&] { return result.has_value(); }, 30s));
  return std::move(*result);
}

RestClientExceptionPtr transportErrorOf(const std::exception_ptr& failure) {
  // fromThrowable accepts any thrown object, so the EXPECT is what flags a missing failure.
  EXPECT_TRUE(failure);
  return RestClientException::fromThrowable(failure);
}

// Every text differs, so the User-Agent shows which one was read where.
class ShopOnPhone : public DeviceAndAppInfo {
 public:
  std::string appName() const override { return "Shop"; }
  std::string appPackageName() const override { return "com.shop"; }
  std::string appVersionCode() const override { return "45"; }
  std::string appVersionName() const override { return "2.1"; }
  std::string deviceModel() const override { return "iPhone"; }
  // This text is absent from the expected User-Agent, which leaves the device name out.
  std::string deviceName() const override { return "Ann's phone"; }
  std::string deviceVendor() const override { return "Apple"; }
  std::string osName() const override { return "iOS"; }
  std::string osVersionName() const override { return "iPhone OS"; }
  std::string osVersionNumber() const override { return "16.1"; }
};

class RestClientImplTest : public ::testing::Test {
 protected:
  RestClientImpl& client(PlatformType platform = PlatformType::IOS) {
    // Each call replaces the client, so a test can rebuild it for another platform; the logger is
    // shared and outlives it.
    rest_.emplace(iOSHttpClientEngine(), UserAgentParams::create(ShopOnPhone()), platform, logger_);
    return *rest_;
  }
  Flow<ResponsePayload> get(const std::string& url, HttpHeaders headers = {}) {
    return rest_->createClient()->request<Flow<ResponsePayload>>(
        {.method = "GET", .url = url, .headers = std::move(headers)});
  }

  TestServer server_;
  std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
  std::optional<RestClientImpl> rest_;
};

TEST_F(RestClientImplTest, statusDecidesBetweenPayloadAndTransportError) {
  client();
  struct Case {
    int status;
    std::optional<int> httpErrorStatus;  // nullopt: a payload; -1: a GenericError
  };
  // 204 and 299 give payloads, 300 to 503 give HttpErrors, and 600 gives a GenericError; 300 and
  // 304 are errors too, not redirects followed.
  for (const Case& c : {Case{204, {}}, Case{299, {}}, Case{300, 300}, Case{304, 304},
                        Case{401, 401}, Case{503, 503}, Case{600, -1}}) {
    SCOPED_TRACE(c.status);
    // A 204 gets an empty body, so the payload check below expects empty data for it.
    server_.answer({.status = c.status, .reason = "Why", .body = c.status == 204 ? "" : "b"});
    const auto collected = collect(get(server_.url("/s")));
    if (!c.httpErrorStatus) {
      ASSERT_FALSE(collected.failure);
      ASSERT_EQ(collected.items.size(), 1u);
      EXPECT_EQ(collected.items[0].statusCode(), c.status);
      EXPECT_EQ(collected.items[0].data(), c.status == 204 ? "" : "b");
      EXPECT_EQ(collected.items[0].httpMethod(), "GET");
      continue;
    }
    EXPECT_TRUE(collected.items.empty());
    const auto error = transportErrorOf(collected.failure);
    if (*c.httpErrorStatus < 0) {
      ASSERT_TRUE(dynamic_cast<const GenericError*>(error.get()));
      // The GenericError text still contains the status and the reason.
      EXPECT_NE(error->messageText().find("600 Why"), std::string::npos) << error->messageText();
    } else {
      const auto* http = dynamic_cast<const HttpError*>(error.get());
      ASSERT_TRUE(http);
      EXPECT_EQ(http->statusCode(), c.status);
      EXPECT_EQ(http->httpMethod(), "GET");
      // The HttpError text includes the request URL.
      EXPECT_NE(http->messageText().find(server_.url("/s")), std::string::npos);
    }
  }
}

TEST_F(RestClientImplTest, repeatedHeaderGivesFirstValueInPayloadAndLastInHttpError) {
  client();
  // Header names are one name whatever their letter case.
  for (const char* secondName : {"X-A", "x-a"}) {
    SCOPED_TRACE(secondName);
    const test::HeaderList headers = {{"X-A", "1"}, {secondName, "2"}};
    server_.answer({.headers = headers});
    const auto ok = collect(get(server_.url("/")));
    ASSERT_EQ(ok.items.size(), 1u);
    EXPECT_EQ(ok.items[0].headers().at("X-A"), "1");
    // The second spelling is no key of its own: "x-a" is merged into "X-A", which keeps the first
    // value.
    EXPECT_EQ(ok.items[0].headers().count(secondName), std::string(secondName) == "X-A" ? 1u : 0u);

    server_.answer({.status = 503, .reason = "Busy", .headers = headers});
    const auto failed = collect(get(server_.url("/")));
    const auto error = transportErrorOf(failed.failure);
    const auto* http = dynamic_cast<const HttpError*>(error.get());
    ASSERT_TRUE(http);
    // The HttpError keeps the last value, the opposite of the payload.
    EXPECT_EQ(http->headers().at("X-A"), "2");
    EXPECT_EQ(http->headers().size(), 2u);  // X-A and Content-Length
    EXPECT_EQ(http->statusCode(), 503);
  }
}

TEST_F(RestClientImplTest, setCookieValuesBecomeCookiesWithEpochMillisecondExpiry) {
  client();
  struct Case {
    std::vector<std::string> values;
    std::vector<Cookie> cookies;
  };
  const std::string date = "Wed, 21 Oct 2026 07:28:00 GMT";
  for (const auto& c :
       {Case{{"a=1; Expires=" + date}, {Cookie("a", "1", "1792567680000")}},
        Case{{"b=2"}, {Cookie("b", "2", "null")}},
        Case{{"a=1; Expires=" + date + ", b=2"},
             {Cookie("a", "1", "1792567680000"), Cookie("b", "2", "null")}},
        Case{{"a=1; Max-Age=100", "c=3; Path=/"},
             {Cookie("a", "1", "null"), Cookie("c", "3", "null")}},
        // Too far off to count in milliseconds.
        Case{{"d=4; Expires=Wed, 30 Dec 393189384 03:59:59 GMT"}, {Cookie("d", "4", "null")}},
        Case{{}, {}}}) {
    test::HeaderList headers;
    // Each value is sent as its own Set-Cookie header.
    for (const auto& value : c.values) headers.emplace_back("Set-Cookie", value);
    server_.answer({.headers = headers});
    const auto collected = collect(get(server_.url("/")));
    ASSERT_EQ(collected.items.size(), 1u);
    EXPECT_EQ(collected.items[0].cookies(), c.cookies) << collected.items[0].toString();
  }
}

TEST_F(RestClientImplTest, imageAnswerGivesItsContentTypeAsData) {
  client();
  // The body is binary; for an image content type the payload's data is the content type instead
  // of the body.
  server_.answer({.headers = {{"Content-Type", "image/png"}}, .body = std::string("\x89PNG\0", 5)});
  const auto collected = collect(get(server_.url("/logo")));
  ASSERT_EQ(collected.items.size(), 1u);
  EXPECT_EQ(collected.items[0].data(), "image/png");
}

TEST_F(RestClientImplTest, serverBytesThatAreNotUtf8ReachTheHostAsReplacementCharacters) {
  auto interface = client().createClient();
  server_.answer({.headers = {{"Content-Type", "image/png; n=\xFF\xFE"}}, .body = "\x89PNG"});
  const auto image = collect(get(server_.url("/logo")));
  ASSERT_EQ(image.items.size(), 1u);
  // Each of the two invalid bytes becomes its own three-byte replacement sequence.
  EXPECT_EQ(image.items[0].data(), "image/png; n=\xEF\xBF\xBD\xEF\xBF\xBD");

  // The reason phrase stands in every error text, of both the stream and the call forms.
  server_.answer({.status = 404, .reason = "Not \xFF Found", .body = "gone"});
  const auto streamed = transportErrorOf(collect(get(server_.url("/gone"))).failure);
  // The call form does not throw on an error status; it returns a Response whose failure holds the
  // error.
  auto called = await(interface->suspendRequest<Response<std::string>>({.url = server_.url("/v")}));
  ASSERT_TRUE(std::get<0>(called).failure());
  for (const auto& error : {streamed, std::get<0>(called).failure()->exception()}) {
    const auto text = error->messageText();
    EXPECT_NE(text.find("404 Not \xEF\xBF\xBD Found"), std::string::npos) << text;
    // No raw invalid byte is left in the text.
    EXPECT_EQ(text.find('\xFF'), std::string::npos) << text;
  }
}

// An unknown charset is named in the failure text: the stream form puts it inside the answer error
// of an error status; the call form reads the body before it looks at the status.
TEST_F(RestClientImplTest, unknownCharsetReachesTheErrorTextAsValidUtf8) {
  auto interface = client().createClient();
  const std::string unsupported = "Unsupported charset: \xEF\xBF\xBD";
  // The same charset problem is tried once with an error status and once with a success status.
  for (const int status : {404, 200}) {
    SCOPED_TRACE(status);
    server_.answer({.status = status,
                    .reason = status == 200 ? "OK" : "Not Found",
                    .headers = {{"Content-Type", "text/plain; charset=\xFF"}},
                    .body = "x"});
    const auto streamed = transportErrorOf(collect(get(server_.url("/v"))).failure)->messageText();
    if (status == 200) {
      // On success the charset failure is the whole error text.
      EXPECT_EQ(streamed, unsupported);
    } else {
      // On an error status the answer error quotes the charset failure as the body text, after the
      // status and reason.
      EXPECT_TRUE(streamed.ends_with("404 Not Found. Text: \"" + unsupported + "\"")) << streamed;
      EXPECT_TRUE(text::isValidUtf8(streamed)) << streamed;
    }
    auto called =
        await(interface->suspendRequest<Response<std::string>>({.url = server_.url("/v")}));
    ASSERT_TRUE(std::get<0>(called).failure());
    // For both statuses the call form's failure text is just the charset message.
    EXPECT_EQ(std::get<0>(called).failure()->exception()->messageText(), unsupported);
  }
}

TEST_F(RestClientImplTest, suspendingCallGivesSuccessOrFailureAndNeverThrowsOnAnswers) {
  auto interface = client().createClient();
  server_.answer({.status = 200, .headers = {{"Set-Cookie", "s=1"}}, .body = "x"});
  auto ok = await(interface->suspendRequest<Response<std::string>>({.url = server_.url("/v")}));
  const auto& response = std::get<0>(ok);
  ASSERT_TRUE(response.success());
  EXPECT_EQ(response.success()->data, "x");
  EXPECT_EQ(response.success()->statusCode, 200);
  // The call form parses cookies too, with the same "null" expiry when there is no Expires.
  EXPECT_EQ(response.success()->cookies, std::vector<Cookie>{Cookie("s", "1", "null")});

  server_.answer({.status = 401, .reason = "Unauthorized", .body = "no"});
  auto denied = await(interface->suspendRequest<Response<std::string>>({.url = server_.url("/v")}));
  const auto& failure = std::get<0>(denied);
  ASSERT_TRUE(failure.failure());
  const auto* http = dynamic_cast<const HttpError*>(failure.failure()->exception().get());
  ASSERT_TRUE(http);
  EXPECT_EQ(http->statusCode(), 401);
}

TEST_F(RestClientImplTest, everyRequestCarriesUserAgentAcceptAndCharset) {
  client();
  collect(get(server_.url("/")));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Built from ShopOnPhone: app name, version name and code, then vendor, model, OS name and
  // version number.
  EXPECT_EQ(requests[0].header("User-Agent"), "Shop / 2.1(45); (Apple; iPhone; iOS 16.1)");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("Accept-Charset"), "UTF-8");
  // No Cookie header is added unless the request gives one.
  EXPECT_FALSE(requests[0].header("Cookie"));
}

TEST_F(RestClientImplTest, bodiesAreWrittenByContentNegotiation) {
  auto interface = client().createClient();
  // ordered_json keeps insertion order, so "b" stays before "a" in the sent body.
  nlohmann::ordered_json permissions = {{"b", true}, {"a", false}};
  collect(interface->request<Flow<ResponsePayload>>(
      {.method = "POST",
       .url = server_.url("/info"),
       .headers = {{"Cookie", ""}, {"Content-Type", "application/json"}},
       .body = permissions}));
  collect(interface->request<Flow<ResponsePayload>>(
      {.method = "POST",
       .url = server_.url("/track?s2s=1"),
       .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
       .body = FormFields{{"k", "v w"}, {"skip", std::nullopt}, {"x", "\xC3\xBC"}}}));
  collect(interface->request<Flow<ResponsePayload>>(
      {.url = server_.url("/ident?s2s=1"), .queryParameters = {{"user id", "a b/c"}}}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  // JSON bodies are sent pretty-printed with a four-space indent.
  EXPECT_EQ(requests[0].body, "{\n    \"b\": true,\n    \"a\": false\n}");
  EXPECT_EQ(requests[0].headerValues("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(requests[0].header("Cookie"), "");
  EXPECT_EQ(requests[1].body, "k=v+w&x=%C3%BC");
  EXPECT_EQ(requests[1].headerValues("Content-Type"),
            std::vector<std::string>{"application/x-www-form-urlencoded; charset=UTF-8"});
  // The parameter is joined to the existing query with &; the name's space becomes %20, while the
  // value uses + for the space and %2F for the slash.
  EXPECT_EQ(requests[2].target, "/ident?s2s=1&user%20id=a+b%2Fc");
}

TEST_F(RestClientImplTest, invalidUtf8InHostTextGoesOutAsReplacementCharacter) {
  auto interface = client().createClient();
  const std::string bad = "a\xFF";
  struct Case {
    RequestDescription request;
    std::string expectedTarget;
    std::string expectedBody;
  };
  const std::vector<Case> cases = {
      {{.method = "POST",
        .url = server_.url("/info"),
        .headers = {{"Content-Type", "application/json"}},
        .body = nlohmann::ordered_json{{bad, bad}}},
       "/info",
       "{\n    \"a\xEF\xBF\xBD\": \"a\xEF\xBF\xBD\"\n}"},
      {{.method = "POST",
        .url = server_.url("/track"),
        .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
        .body = FormFields{{bad, bad}}},
       "/track",
       "a%EF%BF%BD=a%EF%BF%BD"},
      {{.url = server_.url("/ident"), .queryParameters = {{bad, bad}}},
       "/ident?a%EF%BF%BD=a%EF%BF%BD",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedTarget);
    const auto collected = collect(interface->request<Flow<ResponsePayload>>(c.request));
    ASSERT_FALSE(collected.failure);
    const auto requests = server_.requests();
    ASSERT_FALSE(requests.empty());
    // requests() holds every request so far, so the last one belongs to this case.
    EXPECT_EQ(requests.back().target, c.expectedTarget);
    EXPECT_EQ(requests.back().body, c.expectedBody);
  }
}

TEST_F(RestClientImplTest, traceWritesOneRequestAndOneResponseBlockWithAuthorizationMasked) {
  client();
  server_.answer({.status = 201,
                  .reason = "Created",
                  .headers = {{"Content-Type", "text/plain"}},
                  .body = "done"});
  collect(get(server_.url("/t"), {{"Authorization", "Bearer 0123abcd"}}));
  const auto lines = logger_->lines();
  ASSERT_EQ(lines.size(), 2u);
  // Headers are listed by name with the Authorization value masked; a request without a body logs
  // null as its content type and an empty body.
  const std::string expectedRequest =
      "REQUEST: " + server_.url("/t") +
      "\nMETHOD: GET\nCOMMON HEADERS\n-> Accept: application/json\n-> Accept-Charset: UTF-8\n"
      "-> Authorization: ***\n-> User-Agent: Shop / 2.1(45); (Apple; iPhone; iOS 16.1)\n"
      "CONTENT HEADERS\nBODY Content-Type: null\nBODY START\n\nBODY END";
  EXPECT_EQ(lines[0], expectedRequest);
  // The response block gives the status line, method and URL, then the received headers including
  // Content-Length.
  const std::string expectedResponse =
      "RESPONSE: 201 Created\nMETHOD: GET\nFROM: " + server_.url("/t") +
      "\nCOMMON HEADERS\n-> Content-Length: 4\n-> Content-Type: text/plain\n"
      "BODY Content-Type: text/plain\nBODY START\ndone\nBODY END";
  EXPECT_EQ(lines[1], expectedResponse);
  for (const auto& line : lines) EXPECT_EQ(line.find("0123abcd"), std::string::npos);
}

TEST_F(RestClientImplTest, traceStillReachesTheLoggerWhenTheClientOutlivesItsOwner) {
  auto owner = std::make_unique<RestClientImpl>(
      iOSHttpClientEngine(), UserAgentParams::create(ShopOnPhone()), PlatformType::IOS, logger_);
  const auto interface = owner->createClient();
  // The interface client outlives the RestClientImpl that made it; two trace lines still arrive,
  // so tracing does not depend on the owner.
  owner.reset();
  collect(interface->request<Flow<ResponsePayload>>({.url = server_.url("/")}));
  EXPECT_EQ(logger_->lines().size(), 2u);
}

TEST_F(RestClientImplTest, traceWritesOnlyTheStartOfALongBody) {
  client();
  // Deeply nested brackets would make the logger's re-indented text grow with the square.
  const std::string nested = std::string(5000, '[') + std::string(5000, ']');
  server_.answer({.headers = {{"Content-Type", "text/plain"}}, .body = nested});
  collect(get(server_.url("/")));
  const auto lines = logger_->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LT(lines[1].size(), 3000u);
  // Only the first 2048 bytes are logged, followed by a count of the rest: 10000 minus 2048 is
  // 7952.
  EXPECT_NE(lines[1].find(std::string(2048, '[') + "\n[7952 more bytes not shown]\nBODY END"),
            std::string::npos);
}

TEST_F(RestClientImplTest, noTraceIsBuiltWhileLoggingIsOff) {
  rest_.emplace(iOSHttpClientEngine(), UserAgentParams::create(ShopOnPhone()), PlatformType::IOS,
                std::make_shared<LoggerImpl>("kestrune", false));
  // With logging disabled, the HTTP client's settings hold no trace logger at all.
  EXPECT_FALSE(rest_->httpClient()->settings().traceLogger);
}

TEST_F(RestClientImplTest, androidPlatformWritesNoTrace) {
  client(PlatformType::ANDROID);
  collect(get(server_.url("/")));
  // The Android platform writes no trace, even with a recording logger.
  EXPECT_TRUE(logger_->lines().empty());
}

TEST_F(RestClientImplTest, interfaceAndHttpClientAreBuiltOnce) {
  auto& rest = client();
  const auto first = rest.createClient();
  // createClient returns the same shared object on every call.
  EXPECT_EQ(rest.createClient(), first);
  EXPECT_EQ(first->httpClient(), rest.httpClient());
  EXPECT_EQ(first->baseUrl(), "");
  EXPECT_EQ(first->converterFactories().size(), 3u);
  // The default timeout is ten seconds, matching kRequestTimeout in the timeout text below.
  EXPECT_EQ(rest.httpClient()->settings().requestTimeout, 10000ms);
}

TEST_F(RestClientImplTest, silentServerEndsInTheTimeoutText) {
  server_.answer({.delay = 60s});
  // A separate HttpClient with a 300 ms timeout, so the test need not wait ten seconds.
  HttpClient http(iOSHttpClientEngine(), {.requestTimeout = 300ms, .userAgent = "ua"});
  const auto result = await(http.request({.url = server_.url("/slow")}));
  // The request fails, so the variant's second alternative, the failure, is read.
  const auto error = transportErrorOf(std::get<1>(result));
  EXPECT_EQ(error->messageText(), "Request timeout has expired [url=" + server_.url("/slow") +
                                      ", request_timeout=300 ms]");
  EXPECT_EQ(std::string(
                HttpRequestTimeoutException("https://h/p", RestClientImpl::kRequestTimeout).what()),
            "Request timeout has expired [url=https://h/p, request_timeout=10000 ms]");
}

TEST_F(RestClientImplTest, refusedConnectionIsAGenericErrorWithTheEngineText) {
  client();
  std::string url;
  {
    // The server is destroyed at the end of this scope, leaving a URL on which nothing listens.
    TestServer closed;
    url = closed.url("/");
  }
  const auto collected = collect(get(url));
  const auto error = transportErrorOf(collected.failure);
  EXPECT_TRUE(dynamic_cast<const GenericError*>(error.get()));
  EXPECT_TRUE(error->messageText().starts_with("Exception in http request: "))
      << error->messageText();
  // The failed request is traced too.
  const auto lines = logger_->lines();
  ASSERT_EQ(lines.size(), 2u);
  // A failed request logs its request block and then a failure line instead of a response block.
  EXPECT_TRUE(lines[1].starts_with("REQUEST " + url + " failed with exception: "));
}

TEST_F(RestClientImplTest, pinnerLineIsPrintedAndTheSystemValidationDecides) {
  client();
  test::TestCertificates certificates;
  // This server uses test certificates that the system does not trust by default.
  TestServer tls(&certificates);
  tls.answer({.body = "secure"});

  testing::internal::CaptureStdout();
  const auto refused = collect(get(tls.url("/")));
  const std::string refusedOutput = testing::internal::GetCapturedStdout();
  EXPECT_NE(refusedOutput.find("CertificatePinner: No pins found for host\n"), std::string::npos);
  const auto error = transportErrorOf(refused.failure);
  EXPECT_TRUE(error->messageText().starts_with("Exception in http request: "));
  // The handshake fails before any request reaches the server.
  EXPECT_TRUE(tls.requests().empty());

  // Trusting the test CA lets the same request succeed; the setting is reset right after, so other
  // tests do not inherit it.
  platform::UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile());
  testing::internal::CaptureStdout();
  const auto accepted = collect(get(tls.url("/")));
  const std::string acceptedOutput = testing::internal::GetCapturedStdout();
  platform::UrlSessionSettings::setExtraTrustedCaFile(std::nullopt);
  EXPECT_NE(acceptedOutput.find("CertificatePinner: No pins found for host\n"), std::string::npos);
  ASSERT_EQ(accepted.items.size(), 1u);
  EXPECT_EQ(accepted.items[0].data(), "secure");
}

TEST(UserAgentParamsTest, textLeavesOutDeviceNameAndHasNoBlankBeforeTheVersionCode) {
  const UserAgentParams params("Shop", "2.1", "45", "Apple", "iPhone", "Ann's phone", "iOS",
                               "16.1");
  EXPECT_EQ(params.toString(), "Shop / 2.1(45); (Apple; iPhone; iOS 16.1)");
  EXPECT_EQ(
      UserAgentParams("null", "1", "1", "v", "m", "d", "o", "1").toString().rfind("null / ", 0),
      0u);
  EXPECT_EQ(params,
            UserAgentParams("Shop", "2.1", "45", "Apple", "iPhone", "Ann's phone", "iOS", "16.1"));
  // Unlike the text, equality also compares the device name.
  EXPECT_NE(params, UserAgentParams("Shop", "2.1", "45", "Apple", "iPhone", "Bob", "iOS", "16.1"));
}

}  // namespace
}  // namespace kestrune
