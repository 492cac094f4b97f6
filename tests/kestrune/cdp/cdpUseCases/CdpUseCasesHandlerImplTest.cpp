/*
 * Tests CdpUseCasesHandlerImpl against a local TestServer. Each test queues an answer, then builds
 * a stream with identCall, infoCall, infoPostCall or trackCall and drains it with collectFlow. It
 * then checks the recorded request and what reached the shared MemoryStorage. Data and cookies
 * write to one storage, so storage_->saved shows the order of saves across both. Streams read the
 * configuration and cookies when they are built and send their request each time they are
 * collected.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/data/local/cookies/CookiesImpl.h"
#include "core/data/remote/rest/HttpError.h"
#include "core/data/remote/rest/client/RestClientImpl.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/utils/exception/IllegalStateException.h"
#include "core/utils/json/SerializationException.h"
#include "core/utils/logger/LoggerImpl.h"
#include "kestrune/cdp/cdpUseCases/CdpUseCasesHandlerImpl.h"
#include "kestrune/data/local/KestruneConfigsImpl.h"
#include "kestrune/data/local/KestruneDataImpl.h"
#include "kestrune/data/remote/apis/APIsProviderImpl.h"
#include "support/CollectFlow.h"
#include "support/MemoryStorage.h"
#include "support/TestServer.h"

namespace kestrune {
namespace {

using test::TestServer;
using Flags = OrderedMap<std::string, bool>;
using Events = OrderedMap<std::string, std::string>;
using Keys = std::vector<std::string>;

// Target expected from both infoCall and infoPostCall: the configured info path plus a fixed set
// of query parameters.
constexpr const char* infoTarget = "/info?out=json&attributes&notifications&permissions";

class CdpUseCasesHandlerImplTest : public ::testing::Test {
 protected:
  // The configuration is set here, before any test builds a stream, because streams read it at
  // build time.
  CdpUseCasesHandlerImplTest() {
    auto rest =
        std::make_shared<RestClientImpl>(iOSHttpClientEngine(), "UA", PlatformType::IOS,
                                         std::make_shared<LoggerImpl>("Mirelta SDK: ", false));
    configs_->set(config("/ident", "/info", "/track"));
    handler_ = std::make_shared<CdpUseCasesHandlerImpl>(
        APIsProviderImpl(rest->createClient()).cdpAPIs(), configs_, data_, cookies_);
  }

  // Every path resolves against the test server's URL; the extra member "other" checks that
  // unknown members are skipped.
  std::string config(const std::string& ident, const std::string& info,
                     const std::string& track) const {
    return R"({"baseUrl":")" + server_.url("") + R"(","identPath":")" + ident +
           R"(","infoPath":")" + info + R"(","trackPath":")" + track + R"(","other":true})";
  }

  // Queues the server's answer; fields not given here keep their defaults.
  void answer(std::string body, test::HeaderList headers = {}) {
    server_.answer({.headers = std::move(headers), .body = std::move(body)});
  }

  // Raises a non-fatal failure unless exactly one request was recorded, and returns an empty
  // request when there is none, so a test never indexes an empty vector.
  test::RecordedRequest onlyRequest() const {
    const auto requests = server_.requests();
    EXPECT_EQ(requests.size(), 1U);
    return requests.empty() ? test::RecordedRequest{} : requests[0];
  }

  TestServer server_;
  // storage_ is declared before data_ and cookies_, so it already exists when they are built from
  // it.
  std::shared_ptr<KestruneConfigsImpl> configs_ = std::make_shared<KestruneConfigsImpl>();
  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  std::shared_ptr<KestruneDataImpl> data_ = std::make_shared<KestruneDataImpl>(storage_);
  std::shared_ptr<CookiesImpl> cookies_ = std::make_shared<CookiesImpl>(storage_);
  std::shared_ptr<CdpUseCasesHandlerImpl> handler_;
};

TEST_F(CdpUseCasesHandlerImplTest, IdentSendsTheLastIdOfEachTypeAndStoresEveryUser) {
  answer("ident body", {{"Set-Cookie", "umdid=d1; Path=/"}});
  const std::vector<KRUser> users{KRUser("email", "a"), KRUser("phone", "b"), KRUser("email", "c")};
  const auto result = test::collectFlow(handler_->identCall(users));
  ASSERT_FALSE(result.failure) << result.failure->what();
  EXPECT_EQ(result.items, Keys{"ident body"});

  const auto request = onlyRequest();
  EXPECT_EQ(request.method, "GET");
  // Only one value is sent per id type, and a later id replaces an earlier one. For example, email
  // "a" then "c" leaves email=c, while phone=b keeps its first-seen position after email.
  EXPECT_EQ(request.target, "/ident?s2s=1&email=c&phone=b");
  // Ident sends no Cookie header at all, unlike the other calls, which send an empty one.
  EXPECT_FALSE(request.header("Cookie"));
  // The cookie from the answer is saved before the users.
  EXPECT_EQ(storage_->saved, (Keys{"appDataCookies", "uuid"}));
  // All three users are stored, including both email entries, even though only two were sent.
  EXPECT_EQ(data_->getUserIdentifiers(), users);
  EXPECT_EQ(cookies_->getAllCookiesAsString(), "umdid=d1");
}

TEST_F(CdpUseCasesHandlerImplTest, IdentWithoutUsersStoresAnEmptyList) {
  data_->saveUser({KRUser("email", "old")});
  const auto result = test::collectFlow(handler_->identCall({}));
  ASSERT_FALSE(result.failure) << result.failure->what();
  // With no users the query holds only s2s=1, yet the stored list is still overwritten.
  EXPECT_EQ(onlyRequest().target, "/ident?s2s=1");
  EXPECT_EQ(storage_->texts["uuid"], "[]");
}

TEST_F(CdpUseCasesHandlerImplTest, ManyUsersAndTextsOutsideAsciiReachTheQuery) {
  std::vector<KRUser> users;
  std::string expected = "/ident?s2s=1";
  for (int i = 0; i < 40; ++i) {
    users.emplace_back("t" + std::to_string(i), "\xC3\xA9 " + std::to_string(i));
    // Types stay in insertion order: sorting by name would put t10 before t2, but the expected
    // string runs t0 to t39. UTF-8 bytes become uppercase percent escapes and a space becomes '+'.
    expected += "&t" + std::to_string(i) + "=%C3%A9+" + std::to_string(i);
  }
  ASSERT_FALSE(test::collectFlow(handler_->identCall(users)).failure);
  EXPECT_EQ(onlyRequest().target, expected);
}

TEST_F(CdpUseCasesHandlerImplTest, InfoStoresUmidAndPermissionsBeforeTheCookie) {
  cookies_->saveCookie("k=v");
  data_->savePermissions(Flags{{"y", false}});
  // Clearing the log leaves only the saves made by infoCall.
  storage_->saved.clear();
  const std::string body =
      R"({"umid":"U1","state":2,"permissions":{"x":true,"a":false},"extra":[{"deep":1}]})";
  answer(body, {{"Set-Cookie", "umdid=d; Expires=Wed, 21 Oct 2026 07:28:00 GMT"}});

  const auto result = test::collectFlow(handler_->infoCall());
  ASSERT_FALSE(result.failure) << result.failure->what();
  EXPECT_EQ(result.items, Keys{body});

  const auto request = onlyRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, infoTarget);
  EXPECT_EQ(request.headerValues("Cookie"), Keys{"k=v"});
  // umid and permissions are saved before the cookie, and state and extra are ignored.
  EXPECT_EQ(storage_->saved, (Keys{"cdpUmid", "CDP_PERMISSIONS", "appDataCookies"}));
  EXPECT_EQ(data_->getUmid(), "U1");
  // The new permissions replace the old {"y":false} entirely and keep the server's member order.
  EXPECT_EQ(storage_->texts["CDP_PERMISSIONS"], R"({"x":true,"a":false})");
  // The new cookie is appended after the stored one, without its Expires attribute.
  EXPECT_EQ(cookies_->getAllCookiesAsString(), "k=v;umdid=d");
}

TEST_F(CdpUseCasesHandlerImplTest, InfoAnswerWithoutDataStoresOnlyTheCookie) {
  data_->saveUmid("U0");
  storage_->saved.clear();
  // umid appears only inside an unknown member, so the top-level umid is treated as absent and the
  // stored U0 is kept.
  answer(R"({"unknown":{"umid":"U9"}})", {{"Set-Cookie", "umdid=d"}});
  ASSERT_FALSE(test::collectFlow(handler_->infoCall()).failure);
  EXPECT_EQ(storage_->saved, Keys{"appDataCookies"});
  EXPECT_EQ(data_->getUmid(), "U0");
}

// An info answer that does not decode fails the stream before anything is stored.
TEST_F(CdpUseCasesHandlerImplTest, UndecodableInfoAnswerStoresNothing) {
  // Covers wrong member types, a null umid, malformed or truncated JSON, text after the object, a
  // 2 MiB unterminated string, and arrays nested 100000 deep, both at top level and inside
  // permissions.
  const std::vector<std::string> bodies{
      "",
      "not json",
      "null",
      "[]",
      R"({"umid":5})",
      R"({"umid":null,"state":"1"})",
      R"({"state":99999999999})",
      R"({"permissions":{"x":"yes"}})",
      R"({"permissions":[true]})",
      R"({"umid":"U1"} trailing)",
      R"({"umid":"U1","permissions":{"x":true})",
      "{\"umid\":\"" + std::string(2 * 1024 * 1024, 'u'),
      std::string(100000, '[') + std::string(100000, ']'),
      R"({"permissions":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
  };
  cookies_->saveCookie("k=v");
  data_->saveUmid("U0");
  data_->savePermissions(Flags{{"p", true}});
  // Snapshot taken once, so each row also proves that no earlier failed row wrote anything.
  const auto before = storage_->texts;
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    storage_->saved.clear();
    // The cookie itself is valid, so the failure comes from the body, and even the cookie is not
    // saved.
    answer(body, {{"Set-Cookie", "umdid=d"}});
    const auto result = test::collectFlow(handler_->infoCall());
    EXPECT_TRUE(result.items.empty());
    ASSERT_TRUE(result.failure);
    EXPECT_FALSE(std::string(result.failure->what()).empty());
    EXPECT_TRUE(storage_->saved.empty());
    EXPECT_EQ(storage_->texts, before);
  }
}

TEST_F(CdpUseCasesHandlerImplTest, InfoUpdateSendsTheNotificationAndStoresOnlyTheCookie) {
  struct Case {
    std::int32_t version;
    std::string body;
  };
  // The posted body lists the flag names in their map order inside a notification entry. When the
  // version is -1 the notification array is empty, and the permission object is sent either way.
  const std::vector<Case> cases{
      {3, R"({"notification":[{"name":"N","version":3,"permissions":["b","a"]}],)"
          R"("permission":{"b":true,"a":false}})"},
      {-1, R"({"notification":[],"permission":{"b":true,"a":false}})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.version);
    storage_->saved.clear();
    // A lowercase Set-Cookie name is still honoured, and the non-JSON answer is passed through
    // without being decoded.
    answer("updated", {{"set-cookie", "umdid=d"}});
    const auto result = test::collectFlow(
        handler_->infoPostCall(Flags{{"b", true}, {"a", false}}, "N", row.version));
    ASSERT_FALSE(result.failure) << result.failure->what();
    EXPECT_EQ(result.items, Keys{"updated"});
    // The server keeps requests across rows, so the row's request is the last one.
    const auto request = server_.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, infoTarget);
    // Reparsing with ordered_json and dumping compares compact text in member order, whatever
    // whitespace was sent.
    EXPECT_EQ(nlohmann::ordered_json::parse(request.body).dump(), row.body);
    EXPECT_EQ(storage_->saved, Keys{"appDataCookies"});
  }
  // infoPostCall never stores the permissions it sends.
  EXPECT_FALSE(storage_->hasKey("CDP_PERMISSIONS"));
}

TEST_F(CdpUseCasesHandlerImplTest, TrackSendsTheEventsAsAForm) {
  cookies_->saveCookie("umdid=d");
  answer("tracked");
  const auto result =
      test::collectFlow(handler_->trackCall(Events{{"k", "v w"}, {"x", "\xC3\xBC"}}));
  ASSERT_FALSE(result.failure) << result.failure->what();
  EXPECT_EQ(result.items, Keys{"tracked"});
  const auto request = onlyRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/track?s2s=1");
  EXPECT_EQ(request.headerValues("Cookie"), Keys{"umdid=d"});
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
  // Pairs keep their map order, a space becomes '+', and UTF-8 bytes are percent-encoded.
  EXPECT_EQ(request.body, "k=v+w&x=%C3%BC");
}

// Every call but ident carries the Cookie header, empty when nothing is stored.
TEST_F(CdpUseCasesHandlerImplTest, WithoutStoredCookiesTheCookieHeaderIsEmpty) {
  const std::vector<std::function<Flow<std::string>()>> calls{
      [&] { return handler_->infoCall(); },
      [&] { return handler_->infoPostCall({}, "N", 1); },
      [&] { return handler_->trackCall({}); },
  };
  answer("{}");
  for (const auto& call : calls) ASSERT_FALSE(test::collectFlow(call()).failure);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3U);
  // The Cookie header is present with an empty value, not omitted.
  for (const auto& request : requests) EXPECT_EQ(request.headerValues("Cookie"), Keys{""});
  // The answer carries no Set-Cookie, and "{}" has no umid or permissions, so nothing is saved.
  EXPECT_TRUE(storage_->saved.empty());
}

// The Set-Cookie header is found in any letter case, and only its first value is kept.
TEST_F(CdpUseCasesHandlerImplTest, OnlyTheFirstSetCookieValueIsStored) {
  const std::vector<test::HeaderList> headerLists{
      {{"set-cookie", "a=1"}},
      {{"SET-COOKIE", "a=1; Path=/"}},
      {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}},
  };
  for (const auto& headers : headerLists) {
    SCOPED_TRACE(headers.front().first);
    // Each row starts with no stored cookies, so "a=1" is the only cookie that can appear.
    storage_->texts.clear();
    answer("ok", headers);
    ASSERT_FALSE(test::collectFlow(handler_->trackCall({{"k", "v"}})).failure);
    EXPECT_EQ(cookies_->getAllCookiesAsString(), "a=1");
  }
  storage_->saved.clear();
  // A header whose name merely contains Set-Cookie is not taken as one.
  answer("ok", {{"X-Set-Cookie", "c=3"}});
  ASSERT_FALSE(test::collectFlow(handler_->trackCall({{"k", "v"}})).failure);
  EXPECT_TRUE(storage_->saved.empty());
}

TEST_F(CdpUseCasesHandlerImplTest, ConfigurationAndCookieAreReadWhenTheStreamIsBuilt) {
  cookies_->saveCookie("a=1");
  // Built while only a=1 is stored and the original paths are configured.
  const auto stream = handler_->infoCall();
  cookies_->saveCookie("b=2");
  configs_->clearConfigs();
  configs_->set(config("/i2", "/other", "/t2"));
  answer("{}");
  // Collecting the same stream twice sends two requests, and both use the cookie and path captured
  // at build time, not b=2 or /other.
  ASSERT_FALSE(test::collectFlow(stream).failure);
  ASSERT_FALSE(test::collectFlow(stream).failure);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2U);
  for (const auto& request : requests) {
    EXPECT_EQ(request.target, infoTarget);
    EXPECT_EQ(request.headerValues("Cookie"), Keys{"a=1"});
  }
}

TEST_F(CdpUseCasesHandlerImplTest, IdentKeepsItsCookieWhenTheUsersCannotBeStored) {
  // The save of the users fails, but the cookie was saved before it, so the cookie stays.
  storage_->failingSaves.insert("uuid");
  answer("ok", {{"Set-Cookie", "umdid=d1"}});
  const auto result = test::collectFlow(handler_->identCall({KRUser("email", "a")}));
  EXPECT_TRUE(result.items.empty());
  ASSERT_TRUE(result.failure);
  EXPECT_NE(std::string(result.failure->what()).find("Keychain error"), std::string::npos);
  EXPECT_EQ(cookies_->getUmDid(), "d1");
}

// A Set-Cookie value that does not parse fails the stream before any of the answer's data is
// stored.
TEST_F(CdpUseCasesHandlerImplTest, UnparsableSetCookieFailsTheStreamWithNothingStored) {
  const std::vector<std::function<Flow<std::string>()>> calls{
      [&] { return handler_->identCall({KRUser("email", "a")}); },
      [&] { return handler_->infoCall(); },
      [&] {
        return handler_->infoPostCall(Flags{{"x", true}}, "N", 1);
      },
      [&] {
        return handler_->trackCall(Events{{"k", "v"}});
      },
  };
  // One value has no '=', one has no pair before its attribute, and one has a carriage return
  // inside the value. The body has umid and permissions, so storing nothing shows that the cookie
  // is checked before the body is used.
  for (const std::string value : {"novalue", "no pair; Path=/", "umdid=abc\rdef; Path=/"}) {
    for (std::size_t call = 0; call < calls.size(); ++call) {
      SCOPED_TRACE(::testing::PrintToString(value) + " call " + std::to_string(call));
      answer(R"({"umid":"U1","permissions":{"x":true}})", {{"Set-Cookie", value}});
      const auto result = test::collectFlow(calls[call]());
      ASSERT_TRUE(result.failure);
      EXPECT_TRUE(result.items.empty());
      // saved is never cleared inside the loops, so it must stay empty across all twelve runs.
      EXPECT_EQ(storage_->saved, Keys{});
    }
  }
}

TEST_F(CdpUseCasesHandlerImplTest, ErrorAnswerFailsWithoutSideSteps) {
  server_.answer({.status = 500,
                  .reason = "Oops",
                  .headers = {{"Set-Cookie", "umdid=d"}},
                  .body = R"({"umid":"U1"})"});
  const auto result = test::collectFlow(handler_->infoCall());
  // A 500 answer fails the stream with an HttpError carrying the status, and neither the cookie
  // nor the umid is stored.
  const auto* error = dynamic_cast<const HttpError*>(result.failure.get());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->statusCode(), 500);
  EXPECT_TRUE(storage_->saved.empty());
}

// Failures while a stream is built reach whoever builds it, and nothing is sent.
TEST_F(CdpUseCasesHandlerImplTest, BuildingFailuresAreThrownToTheBuilder) {
  storage_->failingReads.insert("appDataCookies");
  // Reading the stored cookies fails while the stream is built, so the calls that send a Cookie
  // header throw.
  EXPECT_THROW(handler_->infoCall(), IllegalStateException);
  EXPECT_THROW(handler_->infoPostCall({}, "N", 1), IllegalStateException);
  EXPECT_THROW(handler_->trackCall({}), IllegalStateException);
  // Ident reads no cookies, so it builds without error.
  EXPECT_NO_THROW(handler_->identCall({}));
  storage_->failingReads.clear();

  configs_->clearConfigs();
  configs_->set(R"({"identPath":"/i"})");
  // Without baseUrl the configuration does not decode, so building throws SerializationException.
  EXPECT_THROW(handler_->identCall({}), SerializationException);

  configs_->clearConfigs();
  configs_->set(R"({"baseUrl":"http://127.0.0.1:9"})");
  // This configuration has baseUrl but no trackPath, and trackCall throws IllegalStateException
  // while building.
  EXPECT_THROW(handler_->trackCall({}), IllegalStateException);
  // None of the failed builds sent anything.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace kestrune
