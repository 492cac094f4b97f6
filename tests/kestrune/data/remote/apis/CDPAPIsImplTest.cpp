/*
 * Sends real HTTP requests through the `CDPAPIs` implementation to a local `TestServer`, and
 * checks what arrives on the wire: method, target, cookie, content type, body and fixed headers.
 * The fixture builds a `RestClientImpl` with the iOS engine and a logger, then gets `CDPAPIs` from
 * an `APIsProviderImpl` on that client's `createClient()`. Each call returns a `Flow` that does
 * nothing until `test::collectFlow` collects it, and each collection sends one request. Other
 * tests cover header order, error statuses, the provider's object creation, and use of an
 * implementation that has no client.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data/remote/apis/CommonAPIsImpl.h"
#include "core/data/remote/rest/HttpError.h"
#include "core/data/remote/rest/client/RestClientImpl.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/utils/exception/IllegalStateException.h"
#include "core/utils/logger/LoggerImpl.h"
#include "kestrune/data/remote/apis/APIsProviderImpl.h"
#include "kestrune/data/remote/apis/CDPAPIsImpl.h"
#include "support/CollectFlow.h"
#include "support/TestServer.h"

namespace kestrune {
namespace {

using test::TestServer;
using Parameters = CDPAPIs::Parameters;

// Query appended by both `infoGET` and `infoPOST`, whereas `ident` and `track` use `?s2s=1`.
constexpr const char* infoQuery = "?out=json&attributes&notifications&permissions";

class CDPAPIsImplTest : public ::testing::Test {
 protected:
  // The steps must run in this order: the provider needs the REST client's API client, and the
  // `CDPAPIs` come from the provider.
  CDPAPIsImplTest() {
    rest_ = std::make_shared<RestClientImpl>(iOSHttpClientEngine(), "Test / 1(1); (Apple; x; y z)",
                                             PlatformType::IOS,
                                             std::make_shared<LoggerImpl>("Mirelta SDK: ", false));
    provider_ = std::make_shared<APIsProviderImpl>(rest_->createClient());
    apis_ = provider_->cdpAPIs();
  }

  // Declared first, so the server is constructed before the clients and destroyed after them.
  TestServer server_;
  std::shared_ptr<RestClientImpl> rest_;
  std::shared_ptr<APIsProviderImpl> provider_;
  std::shared_ptr<CDPAPIs> apis_;
};

// What the server must see of one request; the cookie as absent means no Cookie header at all.
struct WireCase {
  // Used as the `SCOPED_TRACE` label so a failing row can be identified.
  std::string name;
  // Takes the server URL, which is only known at run time, and returns the uncollected `Flow`.
  std::function<Flow<ResponsePayload>(CDPAPIs&, const std::string& url)> call;
  std::string method;
  std::string target;
  std::optional<std::string> cookie;
  // An absent value means the request must carry no `Content-Type` header, which is the case for
  // the GET calls.
  std::optional<std::string> contentType;
  std::string body;
};

TEST_F(CDPAPIsImplTest, RequestsReachTheServerAsDescribed) {
  const std::vector<WireCase> cases{
      {"ident without parameters",
       [](CDPAPIs& apis, const std::string& url) { return apis.ident(url, {}); }, "GET",
       "/cdp/path?s2s=1", std::nullopt, std::nullopt, ""},
      {"ident encodes names and values apart",
       [](CDPAPIs& apis, const std::string& url) {
         // Names and values are encoded differently: the space in the name becomes `%20`, the
         // space in the value becomes `+`, and `/` becomes `%2F`.
         return apis.ident(url, Parameters{{"user id", "a b/c"}});
       },
       "GET", "/cdp/path?s2s=1&user%20id=a+b%2Fc", std::nullopt, std::nullopt, ""},
      {"ident keeps map order, unreserved bytes and skips entries without value",
       [](CDPAPIs& apis, const std::string& url) {
         // Entries keep their given order, the `nullopt` entry is dropped, and an empty value
         // still yields `e=`. Characters in `~-._` stay as they are, while `*`, `&`, `=` and `+`
         // are percent-encoded. Non-ASCII bytes are percent-encoded one by one.
         return apis.ident(
             url,
             Parameters{
                 {"z", "\xC3\xBC~-._*"}, {"skipped", std::nullopt}, {"a&b=", "1+1="}, {"e", ""}});
       },
       "GET", "/cdp/path?s2s=1&z=%C3%BC~-._%2A&a%26b%3D=1%2B1%3D&e=", std::nullopt, std::nullopt,
       ""},
      {"info with the empty cookie text",
       [](CDPAPIs& apis, const std::string& url) { return apis.infoGET(url, ""); }, "GET",
       std::string("/cdp/path") + infoQuery, "", std::nullopt, ""},
      {"info without cookie",
       [](CDPAPIs& apis, const std::string& url) { return apis.infoGET(url, std::nullopt); }, "GET",
       std::string("/cdp/path") + infoQuery, std::nullopt, std::nullopt, ""},
      {"info update",
       [](CDPAPIs& apis, const std::string& url) {
         // The cookie text is sent verbatim, and the body is the pretty-printed `Permissions` JSON
         // with four-space indentation, byte for byte as expected below.
         return apis.infoPOST(
             url, "umdid=1;b=2",
             models::Permissions({Notification("N", 3, {"a", "b"})},
                                 OrderedMap<std::string, bool>{{"a", true}, {"b", false}}));
       },
       "POST", std::string("/cdp/path") + infoQuery, "umdid=1;b=2", "application/json",
       "{\n"
       "    \"notification\": [\n"
       "        {\n"
       "            \"name\": \"N\",\n"
       "            \"version\": 3,\n"
       "            \"permissions\": [\n"
       "                \"a\",\n"
       "                \"b\"\n"
       "            ]\n"
       "        }\n"
       "    ],\n"
       "    \"permission\": {\n"
       "        \"a\": true,\n"
       "        \"b\": false\n"
       "    }\n"
       "}"},
      {"info update with the empty cookie text and no notification",
       [](CDPAPIs& apis, const std::string& url) {
         // Empty collections still produce both members, and the empty cookie text still sends an
         // empty `Cookie` header.
         return apis.infoPOST(url, "", models::Permissions({}, {}));
       },
       "POST", std::string("/cdp/path") + infoQuery, "", "application/json",
       "{\n    \"notification\": [],\n    \"permission\": {}\n}"},
      {"track writes a form",
       [](CDPAPIs& apis, const std::string& url) {
         // The form body encodes spaces as `+` in names too, unlike the ident query, and drops
         // entries without a value. The query stays just `?s2s=1`.
         return apis.track(
             url, "",
             Parameters{
                 {"k", "v w"}, {"x", "\xC3\xBC"}, {"none", std::nullopt}, {"a b/c", "1&2=3"}});
       },
       "POST", "/cdp/path?s2s=1", "", "application/x-www-form-urlencoded; charset=UTF-8",
       "k=v+w&x=%C3%BC&a+b%2Fc=1%262%3D3"},
      {"track without cookie and fields",
       [](CDPAPIs& apis, const std::string& url) { return apis.track(url, std::nullopt, {}); },
       "POST", "/cdp/path?s2s=1", std::nullopt, "application/x-www-form-urlencoded; charset=UTF-8",
       ""},
  };
  // One canned answer serves every row, so each call must yield exactly that body as its single
  // item.
  server_.answer({.headers = {{"Content-Type", "application/json"}}, .body = R"({"ok":1})"});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& row = cases[i];
    SCOPED_TRACE(row.name);
    // `collectFlow` runs the call to completion and returns the items together with any failure.
    const auto result = test::collectFlow(row.call(*apis_, server_.url("/cdp/path")));
    ASSERT_FALSE(result.failure) << result.failure->what();
    ASSERT_EQ(result.items.size(), 1U);
    EXPECT_EQ(result.items[0].data(), R"({"ok":1})");
    EXPECT_EQ(result.items[0].httpMethod(), row.method);

    const auto requests = server_.requests();
    // The server keeps every request across rows, so after row i it holds i + 1 requests and the
    // newest one belongs to this row.
    ASSERT_EQ(requests.size(), i + 1);
    const auto& seen = requests.back();
    EXPECT_EQ(seen.method, row.method);
    EXPECT_EQ(seen.target, row.target);
    // An empty optional must mean no `Cookie` header at all, while the empty string must produce
    // one empty header value.
    EXPECT_EQ(seen.headerValues("Cookie"),
              row.cookie ? std::vector<std::string>{*row.cookie} : std::vector<std::string>{});
    EXPECT_EQ(seen.headerValues("Content-Type"), row.contentType
                                                     ? std::vector<std::string>{*row.contentType}
                                                     : std::vector<std::string>{});
    EXPECT_EQ(seen.body, row.body);
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("Accept-Charset"), "UTF-8");
    EXPECT_EQ(seen.header("User-Agent"), "Test / 1(1); (Apple; x; y z)");
  }
}

// The header list is filtered down to the two headers of interest, so only their relative position
// in the request counts.
TEST_F(CDPAPIsImplTest, InfoUpdateSendsTheCookieBeforeTheContentType) {
  const auto result = test::collectFlow(
      apis_->infoPOST(server_.url("/i"), "a=1", models::Permissions({}, {{"p", true}})));
  ASSERT_FALSE(result.failure);
  const auto headers = server_.requests().at(0).headers;
  std::vector<std::string> names;
  for (const auto& header : headers) {
    if (header.first == "Cookie" || header.first == "Content-Type") names.push_back(header.first);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Cookie", "Content-Type"}));
}

// Creating the `Flow` sends nothing, and each collection sends a fresh request, so two collections
// reach the server twice.
TEST_F(CDPAPIsImplTest, EachCollectionSendsTheRequestAgain) {
  const auto stream = apis_->infoGET(server_.url("/i"), "a=1");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(test::collectFlow(stream).items.size(), 1U);
  EXPECT_EQ(test::collectFlow(stream).items.size(), 1U);
  EXPECT_EQ(server_.requests().size(), 2U);
}

// A 503 answer produces no items and a failure of type `HttpError` carrying the status. The
// `dynamic_cast` checks the exact error type, not just that some failure happened.
TEST_F(CDPAPIsImplTest, ErrorAnswerFailsTheStreamWithItsStatus) {
  server_.answer({.status = 503, .reason = "Busy", .body = "later"});
  const auto result = test::collectFlow(apis_->track(server_.url("/t"), "", {{"k", "v"}}));
  ASSERT_TRUE(result.items.empty());
  const auto* error = dynamic_cast<const HttpError*>(result.failure.get());
  ASSERT_NE(error, nullptr) << result.failure->what();
  EXPECT_EQ(error->statusCode(), 503);
}

// Every `cdpAPIs()` or `commonAPIs()` call returns a new object, yet all of them share the client
// that `createClient()` returns.
TEST_F(CDPAPIsImplTest, ProviderMakesNewObjectsOnTheOneClient) {
  const auto first = provider_->cdpAPIs();
  const auto second = provider_->cdpAPIs();
  EXPECT_NE(first, second);
  EXPECT_NE(provider_->commonAPIs(), provider_->commonAPIs());
  const auto client = rest_->createClient();
  EXPECT_EQ(std::dynamic_pointer_cast<CDPAPIsImpl>(first)->apiClient(), client);
  EXPECT_EQ(std::dynamic_pointer_cast<CDPAPIsImpl>(second)->apiClient(), client);
  EXPECT_EQ(std::dynamic_pointer_cast<CommonAPIsImpl>(provider_->commonAPIs())->apiClient(),
            client);
}

// With no client set, the calls themselves throw `IllegalStateException` before any `Flow` exists,
// so nothing is ever sent to the port in the URL.
TEST(CDPAPIsImplUnsetTest, UseBeforeTheClientIsSetFails) {
  CDPAPIsImpl apis;
  EXPECT_THROW(apis.infoGET("http://127.0.0.1:9/i", ""), IllegalStateException);
  EXPECT_THROW(apis.ident("http://127.0.0.1:9/i", {}), IllegalStateException);
}

}  // namespace
}  // namespace kestrune
