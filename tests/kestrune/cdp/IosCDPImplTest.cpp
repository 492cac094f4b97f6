/*
 * Tests IosCDPImpl with the real REST client, storage and cookie store, talking to a local
 * TestServer whose scripted answers come from answerFor. Every operation is called from its own
 * host thread through callFromHostThread. The callbacks record which thread they ran on in
 * outcome_ and push entries into events_, next to RecordingLogger's lines, so a test can check the
 * order of logs and callbacks. Failures found before any request are reported on the calling
 * thread. Answers arrive through the main run loop, which awaitOutcome serves. reset clears stored
 * data and records how many server requests came before, so requests() and targets() show only the
 * current scenario.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/MainRunLoop.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/data/local/cookies/CookiesImpl.h"
#include "core/data/local/localStorage/LocalStorage.h"
#include "core/data/local/localStorage/LocalStorageImpl.h"
#include "core/data/local/localStorage/keychainStorage/KeychainStorageImpl.h"
#include "core/data/local/localStorage/userDefaultsStorage/UserDefaultsStorageImpl.h"
#include "core/data/remote/rest/client/RestClientImpl.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/utils/exception/Exception.h"
#include "core/utils/logger/LoggerImpl.h"
#include "kestrune/cdp/IosCDPImpl.h"
#include "kestrune/cdp/cdpUseCases/CdpUseCasesHandlerImpl.h"
#include "kestrune/data/local/KestruneConfigsImpl.h"
#include "kestrune/data/local/KestruneDataImpl.h"
#include "kestrune/data/remote/apis/APIsProviderImpl.h"
#include "support/TempKeychain.h"
#include "support/TestServer.h"

namespace kestrune {
namespace {

using platform::MainRunLoop;
using test::RecordedRequest;
using test::ScriptedResponse;
using test::TestServer;
using namespace std::chrono_literals;

using Events = std::vector<std::string>;

// Writes the service's log lines into the same list as the callbacks, so their order shows.
class RecordingLogger : public Logger {
 public:
  explicit RecordingLogger(Events& events) : events_(events) {}
  void log(const std::string& message) override { events_.push_back("log: " + message); }
  void log(const std::string& tag, const std::string& message) override {
    // Tag and message are joined with no separator.
    events_.push_back("log: " + tag + message);
  }
  // Pretty-printed output is dropped and does not show up in events_.
  void prettyPrint(const std::string&) override {}

 private:
  Events& events_;
};

// The stored data, except that saving permissions fails.
class PermissionSavesFail : public KestruneData {
 public:
  explicit PermissionSavesFail(std::shared_ptr<KestruneData> data) : data_(std::move(data)) {}
  OrderedMap<std::string, bool> getPermissions() override { return data_->getPermissions(); }
  std::optional<std::string> getUmid() override { return data_->getUmid(); }
  std::optional<KRUser> getUserIdentifierByKey(const std::string& key) override {
    return data_->getUserIdentifierByKey(key);
  }
  std::vector<KRUser> getUserIdentifiers() override { return data_->getUserIdentifiers(); }
  void removeUserIdentifiers() override { data_->removeUserIdentifiers(); }
  // Only this member departs from the wrapped data: it throws, so a test can make the store fail
  // in the middle of a permission merge.
  void savePermissions(const OrderedMap<std::string, bool>&) override {
    throw Exception("the store is full");
  }
  void saveUmid(const std::string& umid) override { data_->saveUmid(umid); }
  void saveUser(const std::vector<KRUser>& users) override { data_->saveUser(users); }
  void clear() override { data_->clear(); }

 private:
  std::shared_ptr<KestruneData> data_;
};

// Where each callback ran: "caller" for the calling thread before the call returned, "main" for
// the main run loop's thread.
struct Outcome {
  std::vector<std::string> data;
  std::vector<KRSDKError> errors;
  int successes = 0;
  std::vector<std::string> threads;
  // The total of callbacks of every kind. awaitOutcome waits for it to go above zero.
  int calls() const { return static_cast<int>(data.size() + errors.size()) + successes; }
};

class IosCDPImplTest : public ::testing::Test {
 public:
  IosCDPImplTest() {
    // The handler is static and captures nothing, so it cannot touch fixture state while the
    // server runs it.
    server_.setHandler([](const RecordedRequest& request) { return answerFor(request); });
    // The REST client gets a logger of its own, so only IosCDPImpl's logger writes into events_.
    rest_ = std::make_shared<RestClientImpl>(iOSHttpClientEngine(), "Test / 1(1); (x; y; z w)",
                                             PlatformType::IOS,
                                             std::make_shared<LoggerImpl>("Mirelta SDK: ", false));
    storage_ =
        std::make_shared<LocalStorageImpl>(std::make_shared<UserDefaultsStorageImpl>("kestrune"),
                                           std::make_shared<KeychainStorageImpl>("kestrune"));
    cookies_ = std::make_shared<CookiesImpl>(storage_);
    data_ = std::make_shared<KestruneDataImpl>(storage_);
    // The use cases and cdp_ share configs_, data_ and cookies_, so configure, reset and direct
    // stores in a test change what cdp_ sees.
    useCases_ = std::make_shared<CdpUseCasesHandlerImpl>(
        APIsProviderImpl(rest_->createClient()).cdpAPIs(), configs_, data_, cookies_);
    cdp_ = std::make_unique<IosCDPImpl>(configs_, std::make_shared<RecordingLogger>(events_),
                                        useCases_, data_, cookies_);
  }

  static ScriptedResponse answerFor(const RecordedRequest& request) {
    // Ident answers set kestruneId=K1, so a test can see that cookie on the request that follows.
    if (request.target.starts_with("/ident")) {
      return {.headers = {{"Set-Cookie", "kestruneId=K1"}}, .body = "ident answer"};
    }
    // GET on the info path returns umid U1, one permission and the cookie umdid=D1. Any other
    // method on it is treated as a permission update.
    if (request.target.starts_with("/info") && request.method == "GET") {
      return {.headers = {{"Content-Type", "application/json"}, {"Set-Cookie", "umdid=D1"}},
              .body = R"({"umid":"U1","permissions":{"x":true}})"};
    }
    if (request.target.starts_with("/info")) return {.body = "update answer"};
    if (request.target.starts_with("/track")) return {.body = "track answer"};
    // Any other path, such as the "/missing" some tests configure, gets a 404 with the body
    // "nothing here".
    return {.status = 404, .reason = "Not Found", .body = "nothing here"};
  }

  // A configuration with the given paths ("" leaves a path out).
  void configure(const std::string& ident = "/ident", const std::string& info = "/info",
                 const std::string& track = "/track") {
    // The base URL is the server's URL with an empty path, and the configured paths follow it.
    std::string json = R"({"baseUrl":")" + server_.url("") + '"';
    if (!ident.empty()) json += R"(,"identPath":")" + ident + '"';
    if (!info.empty()) json += R"(,"infoPath":")" + info + '"';
    if (!track.empty()) json += R"(,"trackPath":")" + track + '"';
    // The JSON is built by concatenation, so the paths must not contain quotes or backslashes.
    configs_->set(json + "}");
  }

  CDP::DataCallback onData() {
    return [this](const std::string& text) {
      note();
      outcome_.data.push_back(text);
      events_.push_back("data: " + text);
    };
  }
  CDP::SuccessCallback onSuccess() {
    return [this] {
      note();
      ++outcome_.successes;
      events_.push_back("success");
    };
  }
  CDP::ErrorCallback onError() {
    return [this](const KRSDKError& error) {
      note();
      outcome_.errors.push_back(error);
      events_.push_back("error: " + error.domain());
    };
  }
  void note() {
    // A callback that runs on the caller before its call returns matches caller_. Any thread other
    // than the caller or the loop is "other", which no test expects.
    outcome_.threads.push_back(std::this_thread::get_id() == caller_ ? "caller"
                               : MainRunLoop::main().isLoopThread()  ? "main"
                                                                     : "other");
  }

  // Runs the call on a thread of its own, as a host thread would, and waits for it to return.
  void callFromHostThread(const std::function<void()>& call) {
    // caller_ is set inside the new thread before the call, so callbacks run synchronously by it
    // are tagged "caller". join keeps call and its captured references alive until the call
    // returns.
    std::thread host([&] {
      caller_ = std::this_thread::get_id();
      call();
    });
    host.join();
    // Clearing the id stops a later callback on another thread from matching a stale caller.
    caller_ = {};
  }

  // Serves the main run loop until a callback has run, then what is still queued.
  void awaitOutcome() {
    // The test fails if no callback arrives within 60 seconds. drain then runs whatever is still
    // queued, so a second callback would show up in outcome_.
    ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return outcome_.calls() > 0; }, 60s));
    MainRunLoop::main().drain();
  }

  // Starts a scenario afresh: nothing stored, nothing recorded.
  void reset() {
    cookies_->clearCookies();
    data_->clear();
    events_.clear();
    outcome_ = {};
    // seen_ marks where this scenario's requests start in the server's growing list.
    seen_ = server_.requests().size();
  }

  // The requests since the last reset.
  std::vector<RecordedRequest> requests() const {
    auto all = server_.requests();
    // Assumes the server's request list only grows, so seen_ stays a valid index.
    return {all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end()};
  }
  // The body of the last request, read as JSON with its member order.
  nlohmann::ordered_json sentJson() const {
    // Needs at least one request since the last reset.
    return nlohmann::ordered_json::parse(requests().back().body);
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> result;
    for (const auto& request : requests()) result.push_back(request.method + " " + request.target);
    return result;
  }

  // Declared first, so it is constructed before and destroyed after every other member.
  test::TempKeychain keychain_;
  TestServer server_;
  std::shared_ptr<RestClientImpl> rest_;
  // Initialized here because the constructor body passes it to both the use cases and cdp_.
  std::shared_ptr<KestruneConfigsImpl> configs_ = std::make_shared<KestruneConfigsImpl>();
  std::shared_ptr<LocalStorage> storage_;
  std::shared_ptr<CookiesImpl> cookies_;
  std::shared_ptr<KestruneDataImpl> data_;
  std::shared_ptr<CdpUseCasesHandlerImpl> useCases_;
  Events events_;
  Outcome outcome_;
  std::thread::id caller_;
  std::size_t seen_ = 0;
  // Declared last, so it is destroyed first, before the objects it was given.
  std::unique_ptr<IosCDPImpl> cdp_;
};

const KRUser kEmail("email", "a@b.c");

TEST_F(IosCDPImplTest, WithoutAUsableConfigurationEveryOperationFailsOnTheCallersThread) {
  auto permissions = std::make_shared<permissionsMap::Permissions>();
  const std::vector<std::pair<const char*, std::function<void(IosCDPImpl&, IosCDPImplTest&)>>>
      operations = {
          {"start service",
           [](auto& cdp, auto& t) { cdp.startService("N", 5, t.onData(), t.onError()); }},
          {"set users",
           [](auto& cdp, auto& t) { cdp.setUsers({kEmail}, t.onData(), t.onError()); }},
          {"log event",
           [](auto& cdp, auto& t) { cdp.logEvent("k", "v", t.onSuccess(), t.onError()); }},
          {"update permissions",
           [permissions](auto& cdp, auto& t) {
             cdp.updatePermissions(permissions, "N", 5, t.onData(), t.onError());
           }},
      };
  // The first pass runs with no configuration at all. In the second, the JSON escape \t turns the
  // base URL into spaces and a tab, which must count as unusable just like a missing one.
  for (const std::string baseUrl : {"", "  \\t "}) {
    if (!baseUrl.empty()) configs_->set(R"({"baseUrl":")" + baseUrl + R"(","infoPath":"/info"})");
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(std::string(name) + " with base URL '" + baseUrl + "'");
      events_.clear();
      outcome_ = {};
      callFromHostThread([&] { operation(*cdp_, *this); });
      // The log line comes before the error callback, which is the reverse of the ident and track
      // cases below.
      EXPECT_EQ(events_, (Events{"log: Invalid SDK Token.", "error: Invalid SDK Token."}));
      EXPECT_EQ(outcome_.threads, std::vector<std::string>{"caller"});
      ASSERT_EQ(outcome_.errors.size(), 1u);
      EXPECT_EQ(outcome_.errors[0].code(), -1991);
      // Even startService and updatePermissions, which pass N and 5, leave the name and version at
      // MAIN_CS and 1 when they fail this early.
      EXPECT_EQ(cdp_->currentNotifications(), (CDPImpl::Notifications{"MAIN_CS", 1}));
    }
  }
  // No operation in either pass reached the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(IosCDPImplTest, AMissingPathIsReportedOrThrownBeforeAnyRequest) {
  const std::string info = "Info call is not enabled.";
  const struct {
    const char* name;
    std::string ident, infoPath, track;
    std::function<void(IosCDPImpl&, IosCDPImplTest&)> call;
    Events events;  // log lines and callbacks, in order
    // Cases that throw do so only after any log line in their events.
    bool throws;
  } cases[] = {
      {"set users without ident",
       "",
       "/info",
       "/track",
       [](auto& cdp, auto& t) { cdp.setUser(kEmail, t.onData(), t.onError()); },
       {"error: Ident call is not enabled.", "log: Ident call is not enabled."},
       false},
      {"log events without track",
       "/ident",
       "/info",
       "",
       [](auto& cdp, auto& t) {
         cdp.logEvents({{"k", "v"}}, t.onSuccess(), t.onError());
       },
       {"error: Tracking is not enabled.", "log: Tracking is not enabled."},
       false},
      {"update permissions without info",
       "/ident",
       "",
       "/track",
       [](auto& cdp, auto& t) {
         cdp.updatePermissions(std::make_shared<permissionsMap::Permissions>(), "N", 5, t.onData(),
                               t.onError());
       },
       {"log: " + info, "error: " + info},
       false},
      {"start service without users or info",
       "/ident",
       "",
       "/track",
       [](auto& cdp, auto& t) { cdp.startService("N", 5, t.onData(), t.onError()); },
       {},
       true},
      {"start service with users, without ident or info",
       "",
       "",
       "/track",
       [](auto& cdp, auto& t) { cdp.startService(kEmail, "N", 5, t.onData(), t.onError()); },
       {"log: Ident call is not enabled."},
       true},
      {"log events without info or umdid",
       "/ident",
       "",
       "/track",
       [](auto& cdp, auto& t) { cdp.logEvent("k", "v", t.onSuccess(), t.onError()); },
       {},
       true},
  };
  // Each case starts from cleared settings with only its own paths. A missing ident or track path
  // calls onError before logging, a missing info path in updatePermissions logs first, and
  // startService and logEvent throw instead of calling back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configs_->clearConfigs();
    configure(c.ident, c.infoPath, c.track);
    events_.clear();
    outcome_ = {};
    bool thrown = false;
    callFromHostThread([&] {
      try {
        c.call(*cdp_, *this);
      } catch (const Exception& failure) {
        // Any Exception is caught, but thrown is set only for the info-path message, so an
        // exception with another message fails the throws check.
        thrown = failure.message() == info;
      }
    });
    EXPECT_EQ(thrown, c.throws);
    EXPECT_EQ(events_, c.events);
    for (const auto& thread : outcome_.threads) EXPECT_EQ(thread, "caller");
  }
  EXPECT_TRUE(server_.requests().empty());
  // Start service stored its name and version before it found the info path missing; update
  // permissions did not.
  EXPECT_EQ(cdp_->currentNotifications(), (CDPImpl::Notifications{"N", 5}));
}

TEST_F(IosCDPImplTest, StartServiceSendsIdentOnlyForUsersWithIdentConfigured) {
  const struct {
    const char* name;
    std::string identPath;
    std::function<void(IosCDPImpl&, IosCDPImplTest&)> call;
    std::vector<std::string> targets;
    Events logs;
  } cases[] = {
      {"no users",
       "/ident",
       [](auto& cdp, auto& t) { cdp.startService(t.onData(), t.onError()); },
       {"GET /info?out=json&attributes&notifications&permissions"},
       {}},
      {"users without ident path",
       "",
       [](auto& cdp, auto& t) { cdp.startService(std::vector{kEmail}, t.onData(), t.onError()); },
       {"GET /info?out=json&attributes&notifications&permissions"},
       {"log: Ident call is not enabled."}},
      {"users with ident path",
       "/ident",
       [](auto& cdp, auto& t) { cdp.startService(kEmail, t.onData(), t.onError()); },
       {"GET /ident?s2s=1&email=a%40b.c",
        "GET /info?out=json&attributes&notifications&permissions"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configs_->clearConfigs();
    // Only the ident path varies between cases, and the info and track paths keep their defaults.
    configure(c.identPath);
    reset();
    callFromHostThread([&] { c.call(*cdp_, *this); });
    EXPECT_EQ(events_, c.logs);
    awaitOutcome();
    // The data callback gets the info body exactly as the server sent it.
    EXPECT_EQ(outcome_.data, std::vector<std::string>{R"({"umid":"U1","permissions":{"x":true}})"});
    EXPECT_EQ(outcome_.threads, std::vector<std::string>{"main"});
    // Ident, when sent, comes before info. Users with no ident path are logged and skipped, and
    // info is still fetched.
    EXPECT_EQ(targets(), c.targets);
    // The umid from the info answer is stored by the time the callback runs.
    EXPECT_EQ(cdp_->getUMID(), "U1");
  }
  // The info request after ident was built once the ident answer was in: it carries its cookie.
  EXPECT_EQ(requests().back().header("Cookie"), "kestruneId=K1");
  // After the last case, the user passed to startService is stored.
  EXPECT_EQ(cdp_->getUsers(), std::vector{kEmail});
}

TEST_F(IosCDPImplTest, AMissingInfoPathAfterASuccessfulIdentFailsTheChainOnTheMainThread) {
  configure("/ident", "", "/track");
  reset();
  callFromHostThread([&] { cdp_->startService(kEmail, onData(), onError()); });
  awaitOutcome();
  ASSERT_EQ(outcome_.errors.size(), 1u);
  EXPECT_EQ(outcome_.errors[0], KRSDKError("Info call is not enabled.", -1991));
  EXPECT_EQ(outcome_.threads, std::vector<std::string>{"main"});
  // The chain stops after ident, and no info request is sent.
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /ident?s2s=1&email=a%40b.c"});
  // What the ident answer brought stays stored.
  EXPECT_EQ(cdp_->getUsers(), std::vector{kEmail});
  // The cookie from the ident answer is kept in the cookie store.
  EXPECT_EQ(cookies_->getAllCookiesAsString(), "kestruneId=K1");
}

TEST_F(IosCDPImplTest, SetUsersWithAnEmptyListStoresAnEmptyListAndFetchesInfo) {
  configure();
  reset();
  // A user stored beforehand, which the empty list must replace.
  data_->saveUser({kEmail});
  callFromHostThread([&] { cdp_->setUsers({}, onData(), onError()); });
  awaitOutcome();
  EXPECT_EQ(outcome_.data, std::vector<std::string>{R"({"umid":"U1","permissions":{"x":true}})"});
  EXPECT_EQ(outcome_.threads, std::vector<std::string>{"main"});
  // An ident with no users sends only s2s=1, and info follows as usual.
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"GET /ident?s2s=1",
                                      "GET /info?out=json&attributes&notifications&permissions"}));
  // The users are kept under the storage key "uuid" as a JSON array, so the empty list reads back
  // as "[]".
  EXPECT_EQ(storage_->getStringValue("uuid"), "[]");
}

TEST_F(IosCDPImplTest, SetUsersPassesTheTransportMessageAloneWhileStartServiceKeepsTheStatus) {
  // The ident path points at a route the server answers with 404.
  configure("/missing");
  reset();
  callFromHostThread([&] { cdp_->setUser(kEmail, onData(), onError()); });
  awaitOutcome();
  ASSERT_EQ(outcome_.errors.size(), 1u);
  EXPECT_TRUE(outcome_.data.empty());
  EXPECT_EQ(outcome_.threads, std::vector<std::string>{"main"});
  const std::string message = outcome_.errors[0].domain();
  EXPECT_NE(message.find("nothing here"), std::string::npos) << message;
  // setUser's message contains the server's body but does not start with the "404 " status prefix.
  EXPECT_NE(message.rfind("404 ", 0), 0u) << message;
  // onError first, then the log line with the same message.
  EXPECT_EQ(events_, (Events{"error: " + message, "log: " + message}));

  reset();
  callFromHostThread([&] { cdp_->startService(kEmail, onData(), onError()); });
  awaitOutcome();
  ASSERT_EQ(outcome_.errors.size(), 1u);
  // startService reports the same message with "404 " in front and code -1991.
  EXPECT_EQ(outcome_.errors[0], KRSDKError("404 " + message, -1991));
  // Here only the error callback appears, with no log line after it.
  EXPECT_EQ(events_, (Events{"error: 404 " + message}));
}

TEST_F(IosCDPImplTest, LogEventsSendsTrackAloneOnlyWithANonEmptyUmdidCookie) {
  configure();
  const struct {
    const char* name;
    std::string setCookie;  // stored before the call; empty: none
    std::vector<std::string> targets;
    std::string trackCookie;
  } cases[] = {
      {"umdid stored", "umdid=D0", {"POST /track?s2s=1"}, "umdid=D0"},
      {"no umdid",
       "",
       {"GET /info?out=json&attributes&notifications&permissions", "POST /track?s2s=1"},
       "umdid=D1"},
      {"empty umdid",
       "umdid=",
       {"GET /info?out=json&attributes&notifications&permissions", "POST /track?s2s=1"},
       "umdid=D1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // saveCookie takes Set-Cookie text. "umdid=" stores an empty value, which must be treated like
    // having no umdid at all.
    if (!c.setCookie.empty()) cookies_->saveCookie(c.setCookie);
    callFromHostThread([&] {
      cdp_->logEvents({{"a", "1"}, {"b", "x y"}}, onSuccess(), onError());
    });
    awaitOutcome();
    EXPECT_EQ(outcome_.successes, 1);
    EXPECT_EQ(outcome_.threads, std::vector<std::string>{"main"});
    // Without a non-empty umdid, logEvents first fetches info to get the cookie, and sends track
    // only after that.
    EXPECT_EQ(targets(), c.targets);
    // The track stream is built after the info answer is stored, so it sends the cookie it set.
    EXPECT_EQ(requests().back().header("Cookie"), c.trackCookie);
    // The events go out form-encoded in the order given, with the space written as '+'.
    EXPECT_EQ(requests().back().body, "a=1&b=x+y");
  }

  // One event is the map with that one entry.
  reset();
  cookies_->saveCookie("umdid=D0");
  callFromHostThread([&] { cdp_->logEvent("k", "v", onSuccess(), onError()); });
  awaitOutcome();
  EXPECT_EQ(outcome_.successes, 1);
  EXPECT_EQ(requests().back().body, "k=v");
}

TEST_F(IosCDPImplTest, AnAcceptedUpdateIsMergedBeforeTheCallbackAndAFailedOneChangesNothing) {
  configure();
  reset();
  data_->savePermissions({{"a", true}, {"b", false}});
  auto sent = std::make_shared<permissionsMap::Permissions>();
  sent->addPermission("b", true);
  sent->addPermission("c", false);
  // Read inside the data callback, to show the merge was stored before the callback ran.
  OrderedMap<std::string, bool> storedAtCallback;
  callFromHostThread([&] {
    cdp_->updatePermissions(
        sent, "N", 3,
        [&](const std::string& text) {
          storedAtCallback = data_->getPermissions();
          onData()(text);
        },
        onError());
  });
  // The host goes on with its object before the answer is in: the server never saw these.
  sent->addPermission("b", false);
  // None of these calls after updatePermissions returned reaches the body or the merge, so the
  // call must have taken the permissions as they were when it was made.
  sent->addPermission("late", true);
  awaitOutcome();
  EXPECT_EQ(outcome_.data, std::vector<std::string>{"update answer"});
  EXPECT_EQ(outcome_.threads, std::vector<std::string>{"main"});
  // The stored a keeps its place, b is overwritten and c is added at the end.
  const OrderedMap<std::string, bool> merged{{"a", true}, {"b", true}, {"c", false}};
  EXPECT_EQ(storedAtCallback, merged);  // order-sensitive
  EXPECT_EQ(cdp_->getPermissions()->permissionMap(), merged);
  // The body carries only the permissions that were passed, not the stored a. The notification
  // names them with the name and version given.
  EXPECT_EQ(sentJson(), nlohmann::ordered_json::parse(
                            R"({"notification":[{"name":"N","version":3,"permissions":["b","c"]}],)"
                            R"("permission":{"b":true,"c":false}})"));

  configs_->clearConfigs();
  // The info path now points at the 404 route, so the update itself fails.
  configure("/ident", "/missing");
  reset();
  data_->savePermissions({{"a", true}, {"b", false}});
  callFromHostThread([&] { cdp_->updatePermissions(sent, "N", 3, onData(), onError()); });
  awaitOutcome();
  ASSERT_EQ(outcome_.errors.size(), 1u);
  EXPECT_EQ(outcome_.errors[0].domain().rfind("404 ", 0), 0u);
  EXPECT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].rfind("error: 404 ", 0), 0u);
  EXPECT_EQ(events_[1].rfind("log: ", 0), 0u);
  // A failed update leaves the stored permissions as they were.
  EXPECT_EQ(data_->getPermissions(), (OrderedMap<std::string, bool>{{"a", true}, {"b", false}}));
}

TEST_F(IosCDPImplTest, AStoreFailureInTheMergeIsTheOneOutcome) {
  configure();
  reset();
  data_->savePermissions({{"a", true}});
  // A second instance that shares everything with cdp_ except the data, where saving permissions
  // throws.
  IosCDPImpl cdp(configs_, std::make_shared<RecordingLogger>(events_), useCases_,
                 std::make_shared<PermissionSavesFail>(data_), cookies_);
  auto sent = std::make_shared<permissionsMap::Permissions>();
  sent->addPermission("a", false);
  callFromHostThread([&] { cdp.updatePermissions(sent, "N", 3, onData(), onError()); });
  awaitOutcome();
  EXPECT_TRUE(outcome_.data.empty());
  ASSERT_EQ(outcome_.errors.size(), 1u);
  // The server accepted the update, but the thrown message becomes the only outcome: an error with
  // code -1991 and no data callback.
  EXPECT_EQ(outcome_.errors[0], KRSDKError("the store is full", -1991));
  EXPECT_EQ(outcome_.threads, std::vector<std::string>{"main"});
  // The save threw, so the stored map still holds only the earlier a.
  EXPECT_EQ(data_->getPermissions(), (OrderedMap<std::string, bool>{{"a", true}}));
}

// Host threads update the permissions at once, each with names and versions of its own, while
// another starts the service with the current ones: every update body must carry a name and
// version that one caller passed together, with that caller's permission.
TEST_F(IosCDPImplTest, ConcurrentCallersEachSendTheNameAndVersionTheyPassed) {
  configure();
  reset();
  // Threads 0 and 1 update the permissions and thread 2 starts the service. Each updater's
  // version, thread*kCalls+call, is unique, and nameOf recovers the name from it: thread 1, call 7
  // gives 307, which maps back to "T1-7".
  constexpr int kUpdaters = 2;
  constexpr int kCalls = 300;
  std::atomic<int> answered = 0;
  std::atomic<int> failed = 0;
  const auto nameOf = [](int thread, int call) {
    return "T" + std::to_string(thread) + "-" + std::to_string(call);
  };
  // Each host waits for its previous outcome: the threads' calls still meet, but only a few
  // requests are in flight, so none runs into its time-out on a loaded machine. The callbacks
  // touch only what outlives the hosts, since the loop's thread notifies after the count a host
  // waits for.
  std::array<std::atomic<int>, kUpdaters + 1> outcomesOf{};
  // Counts the answer, bumps the calling host's own counter and wakes that host.
  const auto outcome = [&](int thread) {
    ++answered;
    ++outcomesOf[thread];
    outcomesOf[thread].notify_one();
  };
  std::vector<std::thread> hosts;
  for (int thread = 0; thread <= kUpdaters; ++thread) {
    hosts.emplace_back([&, thread] {
      const CDP::DataCallback data = [&outcome, thread](const std::string&) { outcome(thread); };
      const CDP::ErrorCallback error = [&failed, &outcome, thread](const KRSDKError&) {
        ++failed;
        outcome(thread);
      };
      std::atomic<int>& outcomes = outcomesOf[thread];
      for (int call = 0; call < kCalls; ++call) {
        if (thread == kUpdaters) {
          cdp_->startService(data, error);
        } else {
          auto permissions = std::make_shared<permissionsMap::Permissions>();
          permissions->addPermission(nameOf(thread, call), true);
          cdp_->updatePermissions(permissions, nameOf(thread, call), thread * kCalls + call, data,
                                  error);
        }
        // Waits until the counter is past call, that is, until this call's callback has run. The
        // loop reads the counter again after each wake so a spurious wake does not end the wait.
        for (int seen = outcomes; seen <= call; seen = outcomes) outcomes.wait(seen);
      }
    });
  }
  const int expected = (kUpdaters + 1) * kCalls;
  // The test's own thread serves the main loop that delivers the callbacks. The hosts block until
  // they are served, so they are joined only after runUntil.
  const bool done = MainRunLoop::main().runUntil([&] { return answered == expected; }, 300s);
  for (auto& host : hosts) host.join();
  ASSERT_TRUE(done) << answered << " of " << expected << " answered";
  EXPECT_EQ(failed, 0);

  int updates = 0;
  // Every POST must be self-consistent: its name, version, listed permission and permission map
  // all belong to one caller's call.
  for (const auto& request : requests()) {
    if (request.method != "POST") continue;
    ++updates;
    const auto body = nlohmann::ordered_json::parse(request.body);
    ASSERT_EQ(body["notification"].size(), 1u) << request.body;
    const auto& notification = body["notification"][0];
    const int version = notification["version"].get<int>();
    const auto name = nameOf(version / kCalls, version % kCalls);
    EXPECT_EQ(notification["name"], name) << request.body;
    EXPECT_EQ(notification["permissions"], nlohmann::json::array({name})) << request.body;
    EXPECT_EQ(body["permission"], nlohmann::json::object({{name, true}})) << request.body;
  }
  // startService sends no POSTs here, so the number of POSTs equals the number of updater calls.
  EXPECT_EQ(updates, kUpdaters * kCalls);
  const auto current = cdp_->currentNotifications();
  // The name and version left current at the end must be a pair that one updater passed together.
  EXPECT_EQ(current.name, nameOf(current.version / kCalls, current.version % kCalls));
}

TEST_F(IosCDPImplTest, FormsWithoutNameAndVersionUseTheCurrentOnes) {
  configure();
  reset();
  callFromHostThread([&] {
    // Empty permissions with version -1: the body holds an empty notification list and an empty
    // map.
    cdp_->updatePermissions(std::make_shared<permissionsMap::Permissions>(), "PUSH", -1, onData(),
                            onError());
  });
  awaitOutcome();
  EXPECT_EQ(sentJson(), nlohmann::ordered_json::parse(R"({"notification":[],"permission":{}})"));
  // The name and version are stored even though they were sent with no permissions.
  EXPECT_EQ(cdp_->currentNotifications(), (CDPImpl::Notifications{"PUSH", -1}));

  reset();
  // startService with no name or version keeps PUSH and -1.
  callFromHostThread([&] { cdp_->startService(std::vector{kEmail}, onData(), onError()); });
  awaitOutcome();
  EXPECT_EQ(cdp_->currentNotifications(), (CDPImpl::Notifications{"PUSH", -1}));

  reset();
  // startService with a name and version replaces the current ones.
  callFromHostThread([&] { cdp_->startService(kEmail, "MAIL", 4, onData(), onError()); });
  awaitOutcome();
  EXPECT_EQ(cdp_->currentNotifications(), (CDPImpl::Notifications{"MAIL", 4}));
}

TEST_F(IosCDPImplTest, FormsWithoutCallbacksDropFailuresAndOnlyTheLogShowsThem) {
  configure("/missing");
  reset();
  // With no callbacks given, the 404 shows up only as a log line, so the wait watches events_
  // instead of outcome_.
  callFromHostThread([&] { cdp_->setUser(kEmail); });
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return !events_.empty(); }, 60s));
  MainRunLoop::main().drain();
  EXPECT_EQ(outcome_.calls(), 0);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].rfind("log: ", 0), 0u);

  reset();
  configs_->clearConfigs();
  // With no configuration, the failure is logged on the calling thread before the call returns, so
  // no wait is needed.
  callFromHostThread([&] { cdp_->logEvent("k", "v"); });
  EXPECT_EQ(events_, Events{"log: Invalid SDK Token."});
}

TEST_F(IosCDPImplTest, GettersReadTheStoredData) {
  // Before anything is stored, the permissions are empty and the umid and user lookups give
  // nullopt.
  EXPECT_TRUE(cdp_->getPermissions()->isEmpty());
  EXPECT_EQ(cdp_->getUMID(), std::nullopt);
  EXPECT_EQ(cdp_->getUserIdByKey("k"), std::nullopt);
  data_->saveUser({KRUser("k", "u1"), KRUser("k", "u2")});
  data_->saveUmid("U9");
  // With the key stored twice, the first user is returned. Key lookup is case-sensitive, as the
  // miss on "K" shows.
  EXPECT_EQ(cdp_->getUserIdByKey("k"), "u1");
  EXPECT_EQ(cdp_->getUserIdByKey("K"), std::nullopt);
  EXPECT_EQ(cdp_->getUMID(), "U9");
  EXPECT_EQ(cdp_->getUsers(), (std::vector{KRUser("k", "u1"), KRUser("k", "u2")}));
}

}  // namespace
}  // namespace kestrune
