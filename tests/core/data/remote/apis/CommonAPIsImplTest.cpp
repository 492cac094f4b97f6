/*
 * Tests the call that validates the SDK token against a local test server, using a real REST
 * client and the request executer in the same way the initializer uses them. The fixture builds
 * the REST client and gives its interface client to the APIs object. validate() starts the call,
 * records the success or failure, and runs the main run loop for up to ten seconds until one
 * callback has run. Tests check the single GET that is sent, the optional Authorization header,
 * how a 401 becomes an HttpError, which URLs count as full, and the exception thrown when no
 * client was set.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/MainRunLoop.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/data/remote/apis/CommonAPIsImpl.h"
#include "core/data/remote/rest/HttpError.h"
#include "core/data/remote/rest/RequestExecuter.h"
#include "core/data/remote/rest/client/RestClientImpl.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/utils/exception/IllegalStateException.h"
#include "core/utils/logger/LoggerImpl.h"
#include "support/TestServer.h"

namespace kestrune {
namespace {

using platform::MainRunLoop;
using test::TestServer;
using namespace std::chrono_literals;

class CommonAPIsImplTest : public ::testing::Test {
 protected:
  CommonAPIsImplTest() {
    rest_ = std::make_shared<RestClientImpl>(iOSHttpClientEngine(), "Test / 1(1); (Apple; x; y z)",
                                             PlatformType::IOS,
                                             std::make_shared<LoggerImpl>("Mirelta SDK: ", false));
    // The APIs object needs a client before any call; without one validateSDKToken throws, as the
    // last test shows.
    apis_.setApiClient(rest_->createClient());
  }

  // Runs the validation through the executer's call form, as the initializer does.
  struct Result {
    std::optional<Response<std::string>::Success> success;
    RestClientExceptionPtr failure;
  };
  // Either callback sets done; runUntil pumps the main loop because the executer delivers there,
  // so without it neither field would be filled.
  Result validate(const std::string& url, std::optional<std::string> authorization) {
    Result result;
    bool done = false;
    RequestExecuter::instance().execute(
        apis_.validateSDKToken(url, std::move(authorization)),
        [&](Response<std::string>::Success success) {
          result.success = std::move(success);
          done = true;
        },
        [&](RestClientExceptionPtr error) {
          result.failure = std::move(error);
          done = true;
        });
    EXPECT_TRUE(MainRunLoop::main().runUntil([&] { return done; }, 10s));
    return result;
  }

  TestServer server_;
  std::shared_ptr<RestClientImpl> rest_;
  CommonAPIsImpl apis_;
};

TEST_F(CommonAPIsImplTest, sendsOneGetToTheUrlWithTheAuthorizationGiven) {
  // Only headers and body are scripted; the 200 checked below is the server's default status.
  server_.answer({.headers = {{"Content-Type", "application/json"}},
                  .body = R"({"kestrune":{"baseUrl":"b"}})"});
  auto result = validate(server_.url("/auth/api-key"), "Bearer abc123");
  ASSERT_TRUE(result.success);
  EXPECT_EQ(result.success->statusCode, 200);
  EXPECT_EQ(result.success->data, R"({"kestrune":{"baseUrl":"b"}})");

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/auth/api-key");
  EXPECT_EQ(requests[0].headerValues("Authorization"), std::vector<std::string>{"Bearer abc123"});
  EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(CommonAPIsImplTest, sendsNoAuthorizationHeaderWhenAbsent) {
  // No answer is scripted here, yet the call succeeds on the server's default answer.
  auto result = validate(server_.url("/auth/api-key"), std::nullopt);
  ASSERT_TRUE(result.success);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST_F(CommonAPIsImplTest, unauthorizedAnswerIsAFailureWithAnHttpError) {
  server_.answer({.status = 401, .reason = "Unauthorized", .body = "bad token"});
  auto result = validate(server_.url("/auth/api-key"), "Bearer x");
  ASSERT_FALSE(result.success);
  // A 4xx status arrives on the failure callback as an HttpError that carries the status, not as a
  // success with the body.
  const auto* error = dynamic_cast<const HttpError*>(result.failure.get());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->statusCode(), 401);
}

TEST_F(CommonAPIsImplTest, onlyALowerCaseHttpPrefixMarksAFullUrl) {
  // The kit's base URL is empty; a client with a real one shows where each URL goes.
  auto kitClient = rest_->createClient();
  EXPECT_EQ(kitClient->baseUrl(), "");
  // The new client reuses the kit client's HTTP client and converters and changes only the base
  // URL, to the server root.
  apis_.setApiClient(std::make_shared<InterfaceClient>(server_.url(""), kitClient->httpClient(),
                                                       kitClient->converterFactories()));
  const std::string serverHttp = server_.url("/full");
  const std::string upperCase = "HTTP" + serverHttp.substr(4);

  EXPECT_TRUE(validate(serverHttp, std::nullopt).success);
  EXPECT_TRUE(validate("/auth/api-key", std::nullopt).success);
  // Upper case is no full URL: the base URL goes in front and the result reaches nobody.
  EXPECT_TRUE(validate(upperCase, std::nullopt).failure);

  std::vector<std::string> targets;
  for (const auto& request : server_.requests()) targets.push_back(request.target);
  // The relative path was joined to the base URL, so both successful calls reach the server as
  // plain paths, in call order.
  EXPECT_EQ(targets, (std::vector<std::string>{"/full", "/auth/api-key"}));
}

TEST(CommonAPIsImplUnsetTest, useBeforeTheClientIsSetFails) {
  CommonAPIsImpl apis;
  // The throw happens while the call is being built, before any executer runs it.
  EXPECT_THROW(apis.validateSDKToken("https://x.invalid/auth/api-key", std::nullopt),
               IllegalStateException);
}

}  // namespace
}  // namespace kestrune
