/*
 * Exercises CdpService::handle directly with hand-built HttpRequest values and no socket in
 * between. Each test builds requests with the request helper, then reads the Answer's status,
 * headers, JSON body and note. The umdid cookie that umdidSetBy pulls out of one answer is sent
 * back on later requests to reach the same visitor. Every TEST_F gets a fresh fixture service, so
 * visitors and permissions built earlier in a test carry into its later requests but never into
 * another test.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "CdpService.h"

namespace localcdp {
namespace {

using Json = nlohmann::ordered_json;

// SHA-256 of "demo-token" and of "other", worked out with sha256sum.
constexpr const char* kDemoDigest =
    "7c43ef5ae21d43ce2743f770c68e24def1a43ee2f416d2438410c8af7af2ff2c";
constexpr const char* kOtherDigest =
    "d9298a10d1b0735837dc4bd85dac641b0f3cef27a47e5d53a54f2f3f5b2fcffa";

// Builds an HTTP/1.1 request. A Cookie header is added only when cookie is given, so nullopt means
// no Cookie header at all rather than an empty one.
HttpRequest request(std::string method, std::string target, std::string body = "",
                    std::optional<std::string> cookie = std::nullopt) {
  HttpRequest r{.method = std::move(method), .target = std::move(target), .version = "HTTP/1.1"};
  if (cookie) r.headers.emplace_back("Cookie", *cookie);
  r.body = std::move(body);
  return r;
}

// The value of the "umdid" cookie that the answer sets, if it sets one.
std::optional<std::string> umdidSetBy(const CdpService::Answer& answer) {
  const auto setCookie = findHeader(answer.response.headers, "Set-Cookie");
  if (!setCookie) return std::nullopt;
  // A Set-Cookie that does not start with "umdid=" records a failure, but the value is still cut
  // out and returned.
  EXPECT_EQ(setCookie->rfind("umdid=", 0), 0u) << *setCookie;
  // Takes the text between the 6-character prefix and the first ';'. For "umdid=ab; Path=/" this
  // yields "ab". With no ';', find gives npos, so substr takes the rest of the header.
  return setCookie->substr(6, setCookie->find(';') - 6);
}

// Json::parse throws on a body that is not JSON, which fails the calling test.
Json bodyOf(const CdpService::Answer& answer) { return Json::parse(answer.response.body); }

class CdpServiceTest : public ::testing::Test {
 protected:
  // The base URL that the key answer hands back, the path where the token is checked, and the
  // tokens the service accepts. The first test shows that requests must present a token's digest,
  // not the token.
  CdpService service{"https://127.0.0.1:4443", "/auth/api-key", {"demo-token", "other"}};
};

TEST_F(CdpServiceTest, tokenCheckAcceptsOnlyTheDigestOfAGivenToken) {
  const struct {
    std::optional<std::string> authorization;
    int status;
  } cases[] = {
      {std::string("Bearer ") + kDemoDigest, 200},
      {std::string("Bearer ") + kOtherDigest, 200},
      {std::nullopt, 401},
      {"Bearer demo-token", 401},  // the token itself is never accepted
      {std::string("bearer ") + kDemoDigest, 401},
      {std::string("Bearer ") + kDemoDigest + "0", 401},
      {std::string("Bearer ") + std::string(kDemoDigest).substr(1), 401},
  };
  // Every case is checked on the same service. No case, accepted or refused, may set a visitor
  // cookie or put the accepted digest into the note.
  for (const auto& c : cases) {
    auto r = request("GET", "/auth/api-key");
    if (c.authorization) r.headers.emplace_back("Authorization", *c.authorization);
    const auto answer = service.handle(r);
    EXPECT_EQ(answer.response.status, c.status) << c.authorization.value_or("(none)");
    EXPECT_FALSE(umdidSetBy(answer));
    EXPECT_EQ(answer.note.find(kDemoDigest), std::string::npos);
  }
  auto r = request("GET", "/auth/api-key");
  r.headers.emplace_back("Authorization", std::string("Bearer ") + kDemoDigest);
  // The accepted answer names the base URL given to the service, the identifier names in their
  // order, and the three visitor paths.
  EXPECT_EQ(bodyOf(service.handle(r)),
            Json::parse(R"({"kestrune": {"baseUrl": "https://127.0.0.1:4443",
                            "identIdNames": ["email", "customerId"], "identPath": "/cdp/ident",
                            "infoPath": "/cdp/info", "trackPath": "/cdp/track"}})"));
}

TEST_F(CdpServiceTest, aVisitorIsKeptUnderTheCookieSetOnItsFirstAnswer) {
  // The request carries no cookie, so the service creates a visitor and must set umdid on this
  // answer.
  const auto first = service.handle(request("GET", "/cdp/info?out=json&attributes"));
  ASSERT_EQ(first.response.status, 200);
  const auto umdid = umdidSetBy(first);
  ASSERT_TRUE(umdid);
  const std::string umid = bodyOf(first)["umid"];
  EXPECT_EQ(umid.size(), 32u);

  // The cookie header has another cookie before umdid, so the service has to pick umdid out of a
  // list. A cookie it already knows gets no new Set-Cookie.
  const auto again = service.handle(request("GET", "/cdp/info", "", "a=1;umdid=" + *umdid));
  EXPECT_FALSE(umdidSetBy(again));
  EXPECT_EQ(bodyOf(again)["umid"], umid);

  // A cookie the server never handed out starts a new visitor.
  const auto stranger = service.handle(request("GET", "/cdp/info", "", "umdid=forged"));
  const auto strangerCookie = umdidSetBy(stranger);
  ASSERT_TRUE(strangerCookie);
  EXPECT_NE(*strangerCookie, *umdid);
  EXPECT_NE(bodyOf(stranger)["umid"], umid);
}

TEST_F(CdpServiceTest, identWithoutCookieFindsTheVisitorOfAKnownUserAgain) {
  const auto first = service.handle(request("GET", "/cdp/ident?s2s=1&email=a%40b.c&customerId=7"));
  ASSERT_EQ(first.response.status, 200);
  const auto umdid = umdidSetBy(first);
  ASSERT_TRUE(umdid);

  // The kit sends ident without cookies; a known id leads back to the same visitor and cookie.
  const auto second = service.handle(request("GET", "/cdp/ident?s2s=1&customerId=7&email=x+y"));
  // Getting the first cookie back shows that customerId=7 led to the earlier visitor without any
  // cookie. The email from this request then replaced the stored one.
  EXPECT_EQ(umdidSetBy(second), umdid);
  const auto info = bodyOf(service.handle(request("GET", "/cdp/info", "", "umdid=" + *umdid)));
  // '+' in the query is decoded as a space. The list keeps email before customerId even though the
  // second query named customerId first.
  EXPECT_EQ(info["users"], Json::parse(R"([{"userIdType": "email", "userId": "x y"},
                                           {"userIdType": "customerId", "userId": "7"}])"));

  const auto unknown = service.handle(request("GET", "/cdp/ident?s2s=1&email=someone"));
  // An email that was never seen, sent with no cookie, leads to a visitor with a different cookie.
  EXPECT_NE(umdidSetBy(unknown), umdid);
}

TEST_F(CdpServiceTest, permissionUpdatesMergeInOrderAndBadOnesChangeNothing) {
  // Creates a visitor and keeps its cookie. The dereference relies on the answer setting one.
  const auto umdid = *umdidSetBy(service.handle(request("GET", "/cdp/info")));
  const std::string cookie = "umdid=" + umdid;
  const auto update = [&](const std::string& body) {
    return service.handle(request("POST", "/cdp/info?out=json", body, cookie));
  };
  // The first update starts the map with a and b.
  ASSERT_EQ(
      update(R"({"notification": [], "permission": {"a": true, "b": false}})").response.status,
      200);
  const auto merged =
      update(R"({"notification": [{"name": "N", "version": 3, "permissions": ["b", "c"]}],
                 "permission": {"b": true, "c": false}})");
  // The stored a is kept, b is overwritten to true and c is added. The dump shows that existing
  // keys keep their place and new keys go to the end.
  EXPECT_EQ(bodyOf(merged)["permissions"].dump(), R"({"a":true,"b":true,"c":false})");

  // The bodies tried are: empty, not JSON, a JSON array, no notification member, a permission that
  // is an array, and a valid entry next to a string value. Each must be refused with 400.
  for (const char* bad : {"", "not json", "[]", R"({"permission": {"a": true}})",
                          R"({"notification": [], "permission": []})",
                          R"({"notification": [], "permission": {"z": true, "a": "yes"}})"}) {
    EXPECT_EQ(update(bad).response.status, 400) << bad;
  }
  // Reading again shows that no refused body changed the map, not even the last one with its valid
  // "z": true entry.
  const auto info = bodyOf(service.handle(request("GET", "/cdp/info", "", cookie)));
  EXPECT_EQ(info["permissions"].dump(), R"({"a":true,"b":true,"c":false})");
}

TEST_F(CdpServiceTest, trackCountsTheEventsOfItsForm) {
  const auto umdid = *umdidSetBy(service.handle(request("GET", "/cdp/info")));
  const std::string cookie = "umdid=" + umdid;
  // tracked counts the pairs of this form and events counts the visitor's total. Two pairs make
  // both 2.
  EXPECT_EQ(bodyOf(service.handle(request("POST", "/cdp/track?s2s=1", "k=v+w&x=%C3%BC", cookie))),
            Json::parse(R"({"tracked": 2, "events": 2})"));
  // Of the three '&'-separated segments here, one is counted, so the total goes from 2 to 3.
  EXPECT_EQ(bodyOf(service.handle(request("POST", "/cdp/track?s2s=1", "&=v&only", cookie))),
            Json::parse(R"({"tracked": 1, "events": 3})"));
  // The running event count is also reported by info for the same visitor.
  EXPECT_EQ(bodyOf(service.handle(request("GET", "/cdp/info", "", cookie)))["events"], 3);
}

TEST_F(CdpServiceTest, unknownPathsAndMethodsAreRefused) {
  // An unknown path gets 404. A known path with the wrong method gets 405, and an Allow header
  // names the method that path serves.
  EXPECT_EQ(service.handle(request("GET", "/cdp/other")).response.status, 404);
  const auto wrongMethod = service.handle(request("GET", "/cdp/track"));
  EXPECT_EQ(wrongMethod.response.status, 405);
  EXPECT_EQ(findHeader(wrongMethod.response.headers, "Allow"), "POST");
  EXPECT_EQ(service.handle(request("POST", "/auth/api-key")).response.status, 405);
  EXPECT_EQ(service.handle(request("DELETE", "/cdp/info")).response.status, 405);
}

}  // namespace
}  // namespace localcdp
