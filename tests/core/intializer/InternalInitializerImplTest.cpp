/*
 * Tests the SDK initializer end to end against a loopback server. It loads components once and
 * sends a GET whose bearer header carries only a SHA-256 digest of the token. It then takes the
 * member named by the config key, hands its compact text to the configs, and reports success or
 * failure to the host callbacks on the main loop thread. Recording implementations of configs,
 * logger, cookies and storage let the tests count calls and compare log lines. Each test spins the
 * main run loop until a callback fires, and settle drains queued tasks so that retries can be
 * counted. The failure cases cover retry budgets, parse errors, HTTP errors, repeated and
 * overlapping calls, clearing before validation and a failing loader.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/MainRunLoop.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/data/remote/apis/CommonAPIsImpl.h"
#include "core/data/remote/rest/HttpError.h"
#include "core/data/remote/rest/client/RestClientImpl.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/intializer/InternalInitializerImpl.h"
#include "core/utils/coroutinesDispatcher/IosDispatchers.h"
#include "core/utils/exception/Exception.h"
#include "core/utils/logger/LoggerImpl.h"
#include "core/utils/stringUtils/StringUtils.h"
#include "support/LoopThreadProbe.h"
#include "support/TestServer.h"

namespace kestrune {
namespace {

using platform::MainRunLoop;
using test::CallSite;
using test::RecordedRequest;
using test::ScriptedResponse;
using test::TestServer;
using namespace std::chrono_literals;

// Text of the Exception thrown when clearing is attempted before any components were loaded.
constexpr const char* kNotInitialized =
    "Function was accessed before SDK initialization. Please call the initialize function first!";

class RecordingConfigs : public SDKConfigs {
 public:
  // Reports a server config once set has been called at least once. Each set call's JSON text is
  // kept in call order.
  bool hasServerConfig() const override { return !texts.empty(); }
  KestruneParams sdkConfigParams() const override { return KestruneParams(""); }
  void clearConfigs() override {}
  void set(const std::string& json) override { texts.push_back(json); }
  std::vector<std::string> texts;
};

class RecordingLogger : public Logger {
 public:
  // Lines may be logged from other threads, so log and snapshot share the mutex. snapshot returns
  // a copy taken under the lock.
  void log(const std::string& message) override {
    std::lock_guard lock(mutex);
    lines.push_back(message);
  }
  // The tag is joined to the message with no separator.
  void log(const std::string& tag, const std::string& message) override { log(tag + message); }
  void prettyPrint(const std::string&) override {}
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class CountingCookies : public Cookies {
 public:
  // Only clearCookies has an effect: it bumps an atomic counter that the test reads later.
  void clearCookies() override { ++cleared; }
  std::vector<Cookie> getAllCookies() override { return {}; }
  std::string getAllCookiesAsString() override { return ""; }
  std::optional<std::string> getKestruneId() override { return std::nullopt; }
  std::optional<Cookie> getCookie(const std::string&) override { return std::nullopt; }
  std::optional<std::string> getUmDid() override { return std::nullopt; }
  void saveCookie(Cookie) override {}
  std::atomic<int> cleared{0};
};

class CountingStorage : public BaseLocalStorage {
 public:
  // Counts clear calls atomically, like CountingCookies.
  void clear() override { ++cleared; }
  std::atomic<int> cleared{0};
};

// What the host's callbacks saw, and where.
class RecordingCallbacks : public InitializerCallbacks {
 public:
  // Records where the call ran, then rethrows the stored exception to read its message and check
  // whether it is an HttpError.
  void failureAction(std::exception_ptr e) override {
    sites.push_back(CallSite::here());
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& failure) {
      failures.push_back(failure.what());
      // Sticky: once any reported failure was an HttpError, the flag stays true.
      httpFailure = httpFailure || dynamic_cast<const HttpError*>(&failure) != nullptr;
    }
  }
  void successAction() override {
    sites.push_back(CallSite::here());
    ++successes;
  }
  // Counts successes and failures together. The tests use it as the signal that the host was told
  // the outcome.
  std::size_t calls() const { return sites.size(); }

  std::vector<CallSite> sites;
  std::vector<std::string> failures;
  int successes = 0;
  bool httpFailure = false;
};

// The core initializer pointed at a loopback server, with components made by the test.
class TestInitializer : public InternalInitializerImpl {
 public:
  explicit TestInitializer(std::string url) : url_(std::move(url)) {}
  std::string getConfigKeyName() override { return "kestrune"; }
  std::string getConfigURL() override { return url_; }

  // Exposes the protected entry points. loggerLookup defaults to null, so only the loader-failure
  // test supplies a fallback logger.
  void initialize(const std::string& token, ComponentsLoader loader,
                  LoggerLookup loggerLookup = nullptr) {
    initializeIfNeeded(token, std::move(loader), std::move(loggerLookup));
  }
  void callbacks(std::shared_ptr<InitializerCallbacks> callbacks) {
    setInitializerCallbacks(std::move(callbacks));
  }

 private:
  std::string url_;
};

class InternalInitializerImplTest : public ::testing::Test {
 protected:
  InternalInitializerImplTest() {
    // The REST client gets its own disabled logger. Its output therefore never reaches logger_,
    // which the tests compare exactly.
    rest_ = std::make_shared<RestClientImpl>(iOSHttpClientEngine(), "Test / 1(1); (x; y; z w)",
                                             PlatformType::IOS,
                                             std::make_shared<LoggerImpl>("Mirelta SDK: ", false));
    auto apis = std::make_shared<CommonAPIsImpl>();
    apis->setApiClient(rest_->createClient());
    components_ =
        std::make_shared<BaseInitializerComponents>(configs_, cookies_, apis, logger_, storage_);
    initializer_ = std::make_shared<TestInitializer>(server_.url("/auth/api-key"));
    // Callbacks are registered before any initialize, so the fixture's callbacks are the first
    // ones set.
    initializer_->callbacks(callbacks_);
  }

  InternalInitializerImpl::ComponentsLoader loader() {
    // Each call of the returned loader counts one load and hands back the same shared components.
    return [this] {
      ++loads_;
      return components_;
    };
  }
  // Runs the loop until the host heard of the outcome.
  void initializeAndWait(const std::string& token) {
    initializer_->initialize(token, loader());
    // Fails the test if no callback arrives within 20 seconds of running the loop.
    ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return callbacks_->calls() > 0; }, 20s));
  }
  // Every task posted so far to the main queue has run.
  static void settle() {
    // Relies on the main queue running tasks in posting order. The marker flips only after
    // everything queued before it has run.
    bool marker = false;
    CoroutinesDispatcher::instance().mainDispatcher.dispatch([&] { marker = true; });
    ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return marker; }, 10s));
  }

  TestServer server_;
  std::shared_ptr<RestClientImpl> rest_;
  std::shared_ptr<RecordingConfigs> configs_ = std::make_shared<RecordingConfigs>();
  std::shared_ptr<CountingCookies> cookies_ = std::make_shared<CountingCookies>();
  std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
  std::shared_ptr<CountingStorage> storage_ = std::make_shared<CountingStorage>();
  std::shared_ptr<BaseInitializerComponents> components_;
  std::shared_ptr<RecordingCallbacks> callbacks_ = std::make_shared<RecordingCallbacks>();
  std::shared_ptr<TestInitializer> initializer_;
  std::atomic<int> loads_{0};
};

TEST_F(InternalInitializerImplTest, sendsOnlyTheDigestOfTheTokenAndHandsOverTheMemberInOrder) {
  // Only the config-key member is kept. The unrelated key, the extra spaces and the non-ASCII
  // value check that the member is compacted but otherwise unchanged.
  server_.answer({.headers = {{"Content-Type", "application/json"}},
                  .body = R"({"other":1, "kestrune" : {"z": "é", "a": [1, 2.5, null], "m": {}}})"});
  initializeAndWait("my-secret-token");

  EXPECT_EQ(callbacks_->successes, 1);
  EXPECT_TRUE(callbacks_->failures.empty());
  EXPECT_TRUE(initializer_->isInitialized());
  // Whitespace is dropped, and the key order z, a, m is kept rather than sorted. 2.5 and null pass
  // through as written.
  EXPECT_EQ(configs_->texts, std::vector<std::string>{R"({"z":"é","a":[1,2.5,null],"m":{}})"});
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/auth/api-key");
  // The header carries the digest of the token. The loop below checks that no header holds the raw
  // token.
  EXPECT_EQ(requests[0].header("Authorization"),
            "Bearer " + StringUtils::stringToSha256String("my-secret-token"));
  for (const auto& [name, value] : requests[0].headers) {
    EXPECT_EQ(value.find("my-secret-token"), std::string::npos) << name;
  }
  // A success logs nothing.
  EXPECT_TRUE(logger_->snapshot().empty());
  for (const auto& site : callbacks_->sites) EXPECT_TRUE(site.onLoopThread);
  EXPECT_EQ(loads_, 1);
}

TEST_F(InternalInitializerImplTest, aWideMemberKeepsItsOrderAndARepeatedMemberItsFirstPlace) {
  std::string member = "{";
  std::string expected = "{";
  // Builds a member with keys k0 to k19999 and then repeats k5 with the value "late". In the
  // expected text, k5's value is replaced where it first appeared: a duplicate key overwrites the
  // value but keeps its first position.
  for (int index = 0; index < 20'000; ++index) {
    const auto key = "\"k" + std::to_string(index) + "\":";
    member += key + std::to_string(index) + ",";
    expected += key + (index == 5 ? std::string("\"late\"") : std::to_string(index)) + ",";
  }
  member += R"("k5":"late"})";
  // Turns the trailing comma into the closing brace.
  expected.back() = '}';
  server_.answer({.body = R"({"kestrune":)" + member + "}"});
  initializeAndWait("token");
  EXPECT_EQ(callbacks_->successes, 1);
  EXPECT_EQ(configs_->texts, std::vector<std::string>{expected});
}

TEST_F(InternalInitializerImplTest, aNullMemberCountsAsPresent) {
  // A JSON null member still counts as found. It is handed to the configs as the text null, and
  // initialization succeeds.
  server_.answer({.body = R"({"kestrune":null})"});
  initializeAndWait("token");
  EXPECT_EQ(callbacks_->successes, 1);
  EXPECT_TRUE(initializer_->isInitialized());
  EXPECT_EQ(configs_->texts, std::vector<std::string>{"null"});
}

// Every way an attempt can fail: how many requests it takes and what the host is told.
struct FailureCase {
  const char* name;
  ScriptedResponse answer;
  std::string token;
  // Requests the server should see. 1 means no retry, 4 means the first try plus three retries,
  // and 0 means the attempt failed before sending anything.
  std::size_t requests;
  std::string message;  // empty: any text
  // Whether the exception reported to the host is an HttpError.
  bool httpError;

  // Lets gtest print a case by its name instead of dumping its bytes.
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class InitializerFailureTest : public InternalInitializerImplTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InitializerFailureTest, reportsOnceAfterTheRightNumberOfAttempts) {
  const auto& c = GetParam();
  server_.answer(c.answer);
  initializeAndWait(c.token);
  // Any retry still under way would have sent its request before the final report.
  settle();

  EXPECT_EQ(server_.requests().size(), c.requests);
  EXPECT_EQ(callbacks_->successes, 0);
  ASSERT_EQ(callbacks_->failures.size(), 1u);
  if (!c.message.empty()) {
    EXPECT_EQ(callbacks_->failures[0], c.message);
  }
  EXPECT_EQ(callbacks_->httpFailure, c.httpError);
  EXPECT_TRUE(callbacks_->sites[0].onLoopThread);
  EXPECT_FALSE(initializer_->isInitialized());
  EXPECT_TRUE(configs_->texts.empty());
  // Each failure is logged exactly once, with the same text the host received.
  EXPECT_EQ(logger_->snapshot(), std::vector<std::string>{callbacks_->failures[0]});
}

// A parsed object without the member fails at once with the generic message. Arrays, non-JSON,
// nesting 5000 deep and dropped connections use up all four requests. A 401 answer is not retried.
// An empty token fails before any request is sent.
INSTANTIATE_TEST_SUITE_P(
    Answers, InitializerFailureTest,
    ::testing::Values(FailureCase{"emptyObject",
                                  {.body = "{}"},
                                  "t",
                                  1,
                                  "Unknown error! while initializing the SDK",
                                  false},
                      FailureCase{"missingMember",
                                  {.body = R"({"Kestrune":{}})"},
                                  "t",
                                  1,
                                  "Unknown error! while initializing the SDK",
                                  false},
                      FailureCase{"array", {.body = R"([{"kestrune":{}}])"}, "t", 4, "", false},
                      FailureCase{"notJson", {.body = "kestrune"}, "t", 4, "", false},
                      FailureCase{"tooDeep",
                                  {.body = R"({"kestrune":)" + std::string(5000, '[') +
                                           std::string(5000, ']') + "}"},
                                  "t",
                                  4,
                                  "",
                                  false},
                      FailureCase{"dropped", {.dropConnection = true}, "t", 4, "", false},
                      FailureCase{"unauthorized",
                                  {.status = 401, .reason = "Unauthorized", .body = "no"},
                                  "t",
                                  1,
                                  "",
                                  true},
                      FailureCase{"emptyToken",
                                  {.body = R"({"kestrune":{}})"},
                                  "",
                                  0,
                                  "Encoding empty String is not allowed!",
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Generic failures and then an HTTP error answer: every failure counts, and once three retries are
// used the next failure ends the attempt whatever its kind.
TEST_F(InternalInitializerImplTest, anHttpErrorAfterGenericFailuresEndsWithinTheSameBudget) {
  // Each case varies how many connections are dropped before a 401. With one or three drops, the
  // 401 still arrives within four requests and is reported as an HttpError. With four drops, the
  // fourth request is the last one allowed, so the drop itself is what gets reported.
  const struct {
    const char* name;
    int drops;  // connections dropped before the 401 answer
    std::size_t requests;
    bool httpError;
  } cases[] = {
      {"one drop", 1, 2, true},
      {"three drops", 3, 4, true},
      {"four drops", 4, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server, callbacks and initializer per case, so request counts and the once-only
    // initialization do not carry over between cases.
    TestServer server;
    std::atomic<int> seen{0};
    server.setHandler([&, drops = c.drops](const RecordedRequest&) {
      // seen counts requests across handler calls. The first drops requests lose their connection,
      // and every later one gets the 401.
      if (seen++ < drops) return ScriptedResponse{.dropConnection = true};
      return ScriptedResponse{.status = 401, .reason = "Unauthorized", .body = "no"};
    });
    auto callbacks = std::make_shared<RecordingCallbacks>();
    auto initializer = std::make_shared<TestInitializer>(server.url("/auth/api-key"));
    initializer->callbacks(callbacks);
    initializer->initialize("t", loader());
    ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return callbacks->calls() > 0; }, 20s));
    settle();
    EXPECT_EQ(server.requests().size(), c.requests);
    ASSERT_EQ(callbacks->failures.size(), 1u);
    EXPECT_EQ(callbacks->successes, 0);
    EXPECT_EQ(callbacks->httpFailure, c.httpError) << callbacks->failures[0];
    EXPECT_FALSE(initializer->isInitialized());
  }
}

TEST_F(InternalInitializerImplTest, laterCallsOnlyLogAndTheFirstCallbacksStay) {
  server_.answer({.body = "{}"});
  auto second = std::make_shared<RecordingCallbacks>();
  // Registering a second set of callbacks before the outcome is ignored. Only the fixture's
  // callbacks are told.
  initializer_->callbacks(second);
  initializeAndWait("t");
  // A later initialize, even after a failed attempt, neither reloads nor sends a request. It only
  // logs Already initialized after the failure's line.
  initializer_->initialize("other", loader());
  settle();

  EXPECT_EQ(loads_, 1);
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(callbacks_->calls(), 1u);
  EXPECT_EQ(second->calls(), 0u);
  EXPECT_EQ(logger_->snapshot(),
            (std::vector<std::string>{"Unknown error! while initializing the SDK",
                                      "Already initialized"}));
}

TEST_F(InternalInitializerImplTest, callbacksRegisteredAfterTheOutcomeHearNothing) {
  server_.answer({.body = R"({"kestrune":{}})"});
  // This initializer never had callbacks set. It succeeds silently, and registering callbacks
  // afterwards delivers nothing retroactively.
  auto initializer = std::make_shared<TestInitializer>(server_.url("/auth/api-key"));
  initializer->initialize("t", loader());
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return initializer->isInitialized(); }, 20s));
  auto late = std::make_shared<RecordingCallbacks>();
  initializer->callbacks(late);
  settle();
  EXPECT_EQ(late->calls(), 0u);
}

TEST_F(InternalInitializerImplTest, overlappingCallsStartOneLoadingAndOneValidation) {
  server_.answer({.body = R"({"kestrune":{}})"});
  std::atomic<int> ready{0};
  // Each thread spins until both are ready, so the two initialize calls overlap. There is still
  // only one load, one request and one success.
  auto call = [&] {
    ++ready;
    while (ready < 2) std::this_thread::yield();
    initializer_->initialize("t", loader());
  };
  std::thread a(call), b(call);
  a.join();
  b.join();
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return callbacks_->calls() > 0; }, 20s));
  settle();
  EXPECT_EQ(loads_, 1);
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(callbacks_->successes, 1);
}

TEST_F(InternalInitializerImplTest, clearingNeedsTheComponentsNotASuccessfulValidation) {
  // Clearing before any initialize throws the not-initialized Exception. Once the loader has run,
  // clearing works even while validation is pending and after validation failed.
  EXPECT_THROW(
      {
        try {
          initializer_->clearData();
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), kNotInitialized);
          throw;
        }
      },
      Exception);
  EXPECT_THROW(initializer_->clearCookies(), Exception);

  // The answer waits until both clear calls went through.
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  bool arrived = false;
  // The handler posts a task to the main loop when the request arrives, then blocks on the
  // condition variable. This holds validation open until release is set under the mutex.
  server_.setHandler([&](const RecordedRequest&) {
    CoroutinesDispatcher::instance().mainDispatcher.dispatch([&] { arrived = true; });
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
    return ScriptedResponse{.status = 500, .reason = "Error", .body = "down"};
  });
  initializer_->initialize("t", loader());
  // The loop wakes when the request arrives.
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return arrived; }, 20s));
  // Validation is still blocked here, yet both clear calls reach the components.
  initializer_->clearData();
  initializer_->clearCookies();
  EXPECT_EQ(storage_->cleared, 1);
  EXPECT_EQ(cookies_->cleared, 1);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return callbacks_->calls() > 0; }, 20s));
  EXPECT_TRUE(callbacks_->httpFailure);
  // After the 500 answer fails validation, clearing still reaches the loaded components.
  initializer_->clearData();
  EXPECT_EQ(storage_->cleared, 2);
}

TEST_F(InternalInitializerImplTest, aFailedLoadingReachesTheHostAndTheLog) {
  auto fallbackLogger = std::make_shared<RecordingLogger>();
  // With no components loaded, the loader's Exception is logged through the fallback logger and
  // reported to the host. No request is sent, and clearing still throws because nothing was
  // loaded.
  initializer_->initialize(
      "t",
      []() -> std::shared_ptr<BaseInitializerComponents> {
        throw Exception(std::string("Cookies could not be resolved!"));
      },
      [&]() -> std::shared_ptr<Logger> { return fallbackLogger; });
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return callbacks_->calls() > 0; }, 20s));
  EXPECT_EQ(callbacks_->failures, std::vector<std::string>{"Cookies could not be resolved!"});
  EXPECT_TRUE(callbacks_->sites[0].onLoopThread);
  EXPECT_EQ(fallbackLogger->snapshot(), callbacks_->failures);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(initializer_->isInitialized());
  EXPECT_THROW(initializer_->clearData(), Exception);
}

}  // namespace
}  // namespace kestrune
