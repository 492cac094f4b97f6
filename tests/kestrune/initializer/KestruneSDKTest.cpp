/*
 * Drives the KestruneSDK singleton end to end against loopback HTTPS servers. Each scenario runs
 * in its own child process with its own keychain directory, so the singleton and its storage start
 * fresh. TokenHost redirects the build's token-validation host to a local server trusted through
 * test certificates, and CdpHost answers the customer-data ident, info and track paths. Scenarios
 * register callbacks and call initialize, then spin the main run loop until a callback arrives and
 * every task queued before it has run, checking that callbacks land on the loop thread. The parent
 * tests start one child per named scenario, and run fullFlow then readBack on one keychain to
 * check what persists between processes.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/Keychain.h>
#include <kestrune/platform/MainRunLoop.h>
#include <kestrune/platform/UrlSessionSettings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/data/local/localStorage/keychainStorage/KeychainStorageImpl.h"
#include "core/utils/coroutinesDispatcher/IosDispatchers.h"
#include "core/utils/exception/Exception.h"
#include "core/utils/serviceLocator/UnRegisteredDependencyException.h"
#include "core/utils/stringUtils/StringUtils.h"
#include "kestrune/data/local/KestruneConfigs.h"
#include "kestrune/di/DependenciesManagerImpl.h"
#include "kestrune/initializer/KestruneSDK.h"
#include "kestrune/kestruneSDK/BuildConfig.h"
#include "support/ChildScenario.h"
#include "support/LoopThreadProbe.h"
#include "support/TempKeychain.h"
#include "support/TestCertificates.h"
#include "support/TestServer.h"

namespace kestrune {
namespace {

using platform::MainRunLoop;
using platform::UrlSessionSettings;
using test::CallSite;
using test::RecordedRequest;
using test::ScriptedResponse;
using test::TestCertificates;
using test::TestServer;
using namespace std::chrono_literals;

// The exact text each guarded member throws before initialisation, and the error domain the
// callback forms report then.
constexpr const char* kNotInitialized =
    "Function was accessed before SDK initialization. Please call the initialize function first!";
// The success scenario checks that this text appears in no request target or header, only its
// SHA-256 in Authorization.
constexpr const char* kToken = "host-token-\xC3\xA9-42";

KestruneSDK& sdk() { return KestruneSDK::instance(); }

// The host of the build's token-validation URL.
std::string tokenHost() {
  const std::string& url = BuildConfig::instance().configUrl;
  const auto start = url.find("://") + 3;
  return url.substr(start, url.find_first_of(":/", start) - start);
}

// The loopback HTTPS server standing in for the token URL's host.
struct TokenHost {
  // The members are built before this body runs, so server.port() is known; trusting the CA and
  // mapping the host happen before any request can go out.
  TokenHost() {
    UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile());
    UrlSessionSettings::mapHost(tokenHost(), "127.0.0.1:" + std::to_string(server.port()));
  }
  // Made for the token host's name, since requests still address that name while mapHost sends
  // them to the loopback port.
  TestCertificates certificates{{tokenHost()}};
  // Declared after certificates so it is built after them and can serve with them.
  TestServer server{&certificates};
};

// What the host's initialisation callbacks saw; each must run on the main thread.
struct InitOutcome {
  int successes = 0;
  std::vector<KRSDKError> failures;

  // The callback captures this, so the InitOutcome must outlive every call of it.
  Kestrune::Success success() {
    return [this] {
      EXPECT_TRUE(CallSite::here().onLoopThread);
      ++successes;
    };
  }
  Kestrune::Failure failure() {
    return [this](const KRSDKError& error) {
      EXPECT_TRUE(CallSite::here().onLoopThread);
      failures.push_back(error);
    };
  }
  // waitFor stops once this is non-zero, and the scenarios expect exactly 1.
  std::size_t calls() const { return successes + failures.size(); }
};

// Every task queued on the main thread so far has run.
void settle() {
  // The marker task is queued behind everything dispatched earlier, so when runUntil sees it set
  // those earlier tasks have had their turn; ten seconds without it fails the test.
  bool marker = false;
  CoroutinesDispatcher::instance().mainDispatcher.dispatch([&] { marker = true; });
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return marker; }, 10s));
}

// The settle after the first callback lets a second, duplicate callback already queued show up,
// which is what lets calls() == 1 catch a double report.
void waitFor(const InitOutcome& outcome) {
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return outcome.calls() > 0; }, 30s));
  settle();
}

std::shared_ptr<KestruneConfigs> configs() {
  return DependenciesManagerImpl::instance().resolve<KestruneConfigs>();
}

// Returns what() of any std::exception, or "nothing thrown", so comparing with kNotInitialized
// also fails when the call did not throw.
template <class F>
std::string thrownText(F call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "nothing thrown";
}

// Initialises against an answer and checks what the host hears, with the request count.
void initializeAgainst(ScriptedResponse answer, const std::string& token, std::size_t requests,
                       InitOutcome& outcome) {
  // A fresh TokenHost per call, so the request count starts from zero.
  TokenHost host;
  host.server.answer(std::move(answer));
  sdk().didInitializeWithResult(outcome.success(), outcome.failure());
  sdk().initialize(token);
  waitFor(outcome);
  // The scenarios pass 1 for a single attempt, 4 where a bad body or dropped connection is
  // retried, and 0 when an empty token is refused before any request.
  EXPECT_EQ(host.server.requests().size(), requests);
  EXPECT_EQ(outcome.calls(), 1u);
}

// An empty domain skips the domain check, for failures whose text comes from the transport or the
// server.
void expectOneFailure(const InitOutcome& outcome, const std::string& domain) {
  ASSERT_EQ(outcome.failures.size(), 1u);
  if (!domain.empty()) {
    EXPECT_EQ(outcome.failures[0].domain(), domain);
  }
  // Each initialisation failure carries code -1991 and no userInfo, and leaves the SDK
  // uninitialised.
  EXPECT_EQ(outcome.failures[0].code(), -1991);
  EXPECT_FALSE(outcome.failures[0].userInfo());
  EXPECT_FALSE(sdk().isInitialize());
}

// A plain loopback server for the customer-data endpoints.
struct CdpHost {
  CdpHost() {
    // Matches on the path without its query string: ident sets the umdid cookie, GET info returns
    // UMID, state and permissions as JSON, any other info method and track return plain text, and
    // anything else is a 404.
    server.setHandler([](const RecordedRequest& request) -> ScriptedResponse {
      const auto path = request.target.substr(0, request.target.find('?'));
      if (path == "/ident") {
        return {.headers = {{"Set-Cookie", "umdid=visitor-1; Path=/"}}, .body = "identified"};
      }
      if (path == "/info" && request.method == "GET") {
        return {.headers = {{"Content-Type", "application/json"}, {"Set-Cookie", "sid=s-1"}},
                .body = R"({"umid":"UM-7","state":1,"permissions":{"ads":true,"mail":false}})"};
      }
      if (path == "/info") return {.body = "updated"};
      if (path == "/track") return {.body = "tracked"};
      return {.status = 404, .reason = "Not Found"};
    });
  }
  // The body the token host returns in initializeWith, pointing the SDK's baseUrl at this server
  // with its ident, info and track paths.
  std::string configuration() const {
    return R"({"kestrune":{"baseUrl":")" + server.url("") +
           R"(","identIdNames":["email"],"identPath":"/ident","infoPath":"/info",)"
           R"("trackPath":"/track"}})";
  }
  // Method and path without the query, in order of arrival, such as "POST /track".
  std::vector<std::string> paths() const {
    std::vector<std::string> seen;
    for (const auto& request : server.requests()) {
      seen.push_back(request.method + " " + request.target.substr(0, request.target.find('?')));
    }
    return seen;
  }
  TestServer server;
};

// Initialises against the customer-data server's configuration and waits for the outcome.
void initializeWith(TokenHost& host, const CdpHost& cdp) {
  host.server.answer({.body = cdp.configuration()});
  InitOutcome outcome;
  sdk().didInitializeWithResult(outcome.success(), outcome.failure());
  sdk().initialize(kToken, KROptions(false));
  waitFor(outcome);
  ASSERT_EQ(outcome.successes, 1);
}

// Collects one operation's outcome; every callback must run on the main thread.
struct CallOutcome {
  std::vector<std::string> data;
  std::vector<std::string> errors;
  int successes = 0;

  CDP::DataCallback onData() {
    return [this](const std::string& body) {
      EXPECT_TRUE(CallSite::here().onLoopThread);
      data.push_back(body);
    };
  }
  CDP::SuccessCallback onSuccess() {
    return [this] {
      EXPECT_TRUE(CallSite::here().onLoopThread);
      ++successes;
    };
  }
  CDP::ErrorCallback onError() {
    return [this](const KRSDKError& error) {
      EXPECT_TRUE(CallSite::here().onLoopThread);
      errors.push_back(error.domain());
    };
  }
  void wait() {
    ASSERT_TRUE(MainRunLoop::main().runUntil(
        [&] { return data.size() + errors.size() + successes > 0; }, 30s));
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
};

// Copied into a std::map so the comparisons ignore entry order.
std::map<std::string, bool> permissionsOf(const CDP::PermissionsPtr& permissions) {
  std::map<std::string, bool> flags;
  for (const auto& [key, accepted] : permissions->asDictionary()) flags[key] = accepted;
  return flags;
}

// Shared by fullFlow and readBack, so the second process can check what the first stored.
const KRUser kFirst("email", "a@b.c");
const KRUser kSecond("phone", "+100");

const std::map<std::string, std::function<void()>>& scenarios() {
  // Built once per process; the keys are the names passed in KESTRUNE_TEST_SCENARIO.
  static const std::map<std::string, std::function<void()>> table = {
      {"success",
       [] {
         TokenHost host;
         host.server.answer({.headers = {{"Content-Type", "application/json"}},
                             .body = R"({"kestrune" : {"baseUrl": "https://cdp.test",
                                         "trackPath": "/t", "identIdNames": ["a", "b"]}})"});
         InitOutcome outcome;
         sdk().didInitializeWithResult(outcome.success(), outcome.failure());
         sdk().initialize(kToken, KROptions(false));
         waitFor(outcome);
         EXPECT_EQ(outcome.successes, 1);
         EXPECT_TRUE(outcome.failures.empty());
         EXPECT_TRUE(sdk().isInitialize());
         const auto params = configs()->sdkConfigParams();
         EXPECT_EQ(params.baseUrl(), "https://cdp.test");
         EXPECT_EQ(params.trackPath(), "/t");
         EXPECT_EQ(params.identIdNames(), (std::vector<std::string>{"a", "b"}));
         // identPath, absent from the JSON, comes back empty.
         EXPECT_FALSE(params.identPath());
         const auto requests = host.server.requests();
         ASSERT_EQ(requests.size(), 1u);
         EXPECT_EQ(requests[0].method, "GET");
         EXPECT_EQ(requests[0].target, "/auth/api-key");
         // Only the SHA-256 of the token travels; the next checks find the raw token in neither
         // the target nor any header.
         EXPECT_EQ(requests[0].header("Authorization"),
                   "Bearer " + StringUtils::stringToSha256String(kToken));
         EXPECT_EQ(requests[0].target.find(kToken), std::string::npos);
         for (const auto& [name, value] : requests[0].headers) {
           EXPECT_EQ(value.find(kToken), std::string::npos) << name;
         }
       }},
      {"nullMember",
       [] {
         InitOutcome outcome;
         // A null kestrune member still counts as a server configuration and succeeds.
         initializeAgainst({.body = R"({"kestrune":null})"}, kToken, 1, outcome);
         EXPECT_EQ(outcome.successes, 1);
         EXPECT_TRUE(sdk().isInitialize());
         EXPECT_TRUE(configs()->hasServerConfig());
       }},
      {"emptyObject",
       [] {
         InitOutcome outcome;
         initializeAgainst({.body = "{}"}, kToken, 1, outcome);
         // A body without the kestrune member fails after one request, with no retry.
         expectOneFailure(outcome, "Unknown error! while initializing the SDK");
       }},
      {"missingMember",
       [] {
         InitOutcome outcome;
         initializeAgainst({.body = R"({"config":{"baseUrl":"x"}})"}, kToken, 1, outcome);
         expectOneFailure(outcome, "Unknown error! while initializing the SDK");
       }},
      {"array",
       [] {
         InitOutcome outcome;
         // An array body, like a non-JSON body or a dropped connection, is tried four times before
         // the one failure.
         initializeAgainst({.body = R"([{"kestrune":{}}])"}, kToken, 4, outcome);
         expectOneFailure(outcome, "");
       }},
      {"notJson",
       [] {
         InitOutcome outcome;
         initializeAgainst({.body = "<html>kestrune</html>"}, kToken, 4, outcome);
         expectOneFailure(outcome, "");
       }},
      {"dropped",
       [] {
         InitOutcome outcome;
         initializeAgainst({.dropConnection = true}, kToken, 4, outcome);
         expectOneFailure(outcome, "");
       }},
      {"unauthorized",
       [] {
         InitOutcome outcome;
         initializeAgainst({.status = 401, .reason = "Unauthorized", .body = "token refused"},
                           kToken, 1, outcome);
         expectOneFailure(outcome, "");
         const auto& domain = outcome.failures.at(0).domain();
         // The domain starts with the status code and a space and includes the response body.
         EXPECT_EQ(domain.rfind("401 ", 0), 0u) << domain;
         EXPECT_NE(domain.find("token refused"), std::string::npos) << domain;
       }},
      {"emptyToken",
       [] {
         InitOutcome outcome;
         initializeAgainst({.body = R"({"kestrune":{}})"}, "", 0, outcome);
         // An empty token fails before any request is made.
         expectOneFailure(outcome, "Encoding empty String is not allowed!");
       }},
      {"alreadyInitializedAfterFailure",
       [] {
         TokenHost host;
         host.server.answer({.status = 500, .reason = "Error", .body = "down"});
         InitOutcome outcome;
         sdk().didInitializeWithResult(outcome.success(), outcome.failure());
         sdk().initialize(kToken, KROptions(true));
         waitFor(outcome);
         host.server.answer({.body = R"({"kestrune":{}})"});
         // After a failed validation a second initialize sends no request and brings no second
         // callback, so the first failure stays final.
         sdk().initialize("another-token", KROptions(true));
         settle();
         EXPECT_EQ(host.server.requests().size(), 1u);
         EXPECT_EQ(outcome.calls(), 1u);
         EXPECT_FALSE(sdk().isInitialize());
         // The components stay, so clearing works after a failed validation.
         sdk().clearData();
         sdk().clearCookies();
       }},
      {"callbacksTwice",
       [] {
         TokenHost host;
         host.server.answer({.body = R"({"kestrune":{}})"});
         InitOutcome first, second;
         sdk().didInitializeWithResult(first.success(), first.failure());
         // A second registration does not replace the first: only the first pair hears the result.
         sdk().didInitializeWithResult(second.success(), second.failure());
         sdk().initialize(kToken);
         waitFor(first);
         EXPECT_EQ(first.successes, 1);
         EXPECT_EQ(second.calls(), 0u);
       }},
      {"twoThreads",
       [] {
         TokenHost host;
         host.server.answer({.body = R"({"kestrune":{}})"});
         InitOutcome outcome;
         sdk().didInitializeWithResult(outcome.success(), outcome.failure());
         std::atomic<int> ready{0};
         auto call = [&] {
           // Each thread spins until both have arrived so the two initialize calls overlap; only
           // one request and one success result.
           ++ready;
           while (ready < 2) std::this_thread::yield();
           sdk().initialize(kToken);
         };
         std::thread a(call), b(call);
         a.join();
         b.join();
         waitFor(outcome);
         EXPECT_EQ(outcome.successes, 1);
         EXPECT_EQ(host.server.requests().size(), 1u);
       }},
      {"beforeInitialisation",
       [] {
         EXPECT_FALSE(sdk().isInitialize());
         const KRUser user("email", "a@b.c");
         EXPECT_EQ(thrownText([&] { sdk().setUser(user); }), kNotInitialized);
         EXPECT_EQ(thrownText([&] { sdk().startService(); }), kNotInitialized);
         EXPECT_EQ(thrownText([&] { sdk().logEvent("k", "v"); }), kNotInitialized);
         EXPECT_EQ(thrownText([&] { sdk().getUMID(); }), kNotInitialized);
         EXPECT_EQ(thrownText([&] { sdk().getUsers(); }), kNotInitialized);
         EXPECT_EQ(thrownText([&] { sdk().getUserIdByKey("email"); }), kNotInitialized);
         EXPECT_EQ(thrownText([&] { sdk().clearData(); }), kNotInitialized);
         EXPECT_EQ(thrownText([&] { sdk().clearCookies(); }), kNotInitialized);
         // getUMID's failure is an Exception.
         EXPECT_THROW(sdk().getUMID(), Exception);
         try {
           // getPermissions fails differently, while resolving CDP from the service locator.
           sdk().getPermissions();
           ADD_FAILURE() << "nothing thrown";
         } catch (const UnRegisteredDependencyException& e) {
           EXPECT_STREQ(e.what(), "CDP could not be resolved!");
         }

         const auto caller = std::this_thread::get_id();
         std::vector<KRSDKError> errors;
         int successes = 0;
         // The callback forms report synchronously on the calling thread instead of throwing: the
         // three errors are counted before the loop runs.
         auto onError = [&](const KRSDKError& error) {
           EXPECT_EQ(std::this_thread::get_id(), caller);
           errors.push_back(error);
         };
         sdk().logEvent(
             "k", "v", [&] { ++successes; }, onError);
         sdk().startService(
             std::vector<KRUser>{}, [&](const std::string&) { ++successes; }, onError);
         sdk().updatePermissions(
             std::make_shared<permissionsMap::Permissions>(), "MAIN_CS", 1,
             [&](const std::string&) { ++successes; }, onError);
         ASSERT_EQ(errors.size(), 3u);
         for (const auto& error : errors) {
           EXPECT_EQ(error.domain(), kNotInitialized);
           EXPECT_EQ(error.code(), -1991);
         }
         // After settling, no success and no second error arrived late.
         settle();
         EXPECT_EQ(successes, 0);
         EXPECT_EQ(errors.size(), 3u);
       }},
      {"guardedMembersWhileLoading",
       [] {
         // Another thread keeps calling guarded members from before initialize until one of them
         // gets through, so its calls overlap the loading on the background thread.
         TokenHost host;
         host.server.answer({.body = R"({"kestrune":{}})"});
         InitOutcome outcome;
         sdk().didInitializeWithResult(outcome.success(), outcome.failure());
         std::atomic<bool> started{false};
         int refused = 0;
         std::vector<std::string> unexpected;
         std::vector<KRSDKError> errors;
         std::thread other([&] {
           for (bool through = false; !through;) {
             try {
               sdk().clearCookies();
               EXPECT_TRUE(sdk().getUsers().empty());
               through = true;
             } catch (const std::exception& e) {
               if (std::string(e.what()) == kNotInitialized) {
                 ++refused;
               } else {
                 unexpected.push_back(e.what());
               }
             }
             sdk().logEvent(
                 "k", "v", [] { ADD_FAILURE() << "no configuration yet"; },
                 [&](const KRSDKError& error) { errors.push_back(error); });
             // Set after the first round, so initialize starts only once at least one guarded call
             // has been tried.
             started = true;
             started.notify_all();
           }
         });
         started.wait(false);
         sdk().initialize(kToken);
         other.join();
         waitFor(outcome);
         EXPECT_EQ(outcome.successes, 1);
         EXPECT_TRUE(unexpected.empty()) << unexpected.front();
         // Each logEvent got one outcome on the calling thread: the not-initialised failure until
         // the service could be had, then no configuration yet (the validation waits for the loop).
         ASSERT_EQ(errors.size(), static_cast<std::size_t>(refused) + 1);
         std::size_t notInitialized = 0;
         while (notInitialized < errors.size() &&
                errors[notInitialized].domain() == kNotInitialized) {
           ++notInitialized;
         }
         // At least the last error is the no-configuration one, not the not-initialised one.
         ASSERT_LT(notInitialized, errors.size());
         for (std::size_t i = notInitialized; i < errors.size(); ++i) {
           EXPECT_EQ(errors[i].domain(), "Invalid SDK Token.");
         }
         EXPECT_EQ(host.server.requests().size(), 1u);
       }},
      {"clearDataWhileValidating",
       [] {
         // A stored user list gives clearData something to wipe.
         KeychainStorageImpl("kestrune").save("uuid", R"([{"userIdType":"t","userId":"u"}])");
         TokenHost host;
         std::mutex mutex;
         std::condition_variable released;
         bool release = false;
         bool arrived = false;
         // The handler queues a task that sets arrived on the main loop, then blocks the server
         // thread until released, so the validation stays in flight while the test acts.
         host.server.setHandler([&](const RecordedRequest&) {
           CoroutinesDispatcher::instance().mainDispatcher.dispatch([&] { arrived = true; });
           std::unique_lock lock(mutex);
           released.wait(lock, [&] { return release; });
           return ScriptedResponse{.body = R"({"kestrune":{}})"};
         });
         InitOutcome outcome;
         sdk().didInitializeWithResult(outcome.success(), outcome.failure());
         sdk().initialize(kToken);
         // The loop wakes when the request arrives.
         ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return arrived; }, 20s));
         // clearData works while validation is pending and wipes the stored users; the SDK is
         // still not initialised.
         sdk().clearData();
         EXPECT_FALSE(KeychainStorageImpl("kestrune").getStringValue("uuid"));
         EXPECT_FALSE(sdk().isInitialize());
         {
           std::lock_guard lock(mutex);
           // Set under the mutex so the waiting handler cannot miss the release.
           release = true;
         }
         released.notify_all();
         waitFor(outcome);
         // The held-back answer then completes the validation and initialises the SDK.
         EXPECT_TRUE(sdk().isInitialize());
       }},
      {"fullFlow",
       [] {
         TokenHost host;
         CdpHost cdp;
         initializeWith(host, cdp);

         CallOutcome started;
         sdk().startService(kFirst, started.onData(), started.onError());
         started.wait();
         CallOutcome users;
         sdk().setUsers({kFirst, kSecond}, users.onData(), users.onError());
         users.wait();
         CallOutcome event;
         sdk().logEvent("screen", "home", event.onSuccess(), event.onError());
         event.wait();
         EXPECT_EQ(event.successes, 1);
         CallOutcome events;
         CDP::Events many;
         many.emplace("a", "1");
         many.emplace("b", "2");
         sdk().logEvents(many, events.onSuccess(), events.onError());
         events.wait();
         auto update = std::make_shared<permissionsMap::Permissions>();
         update->addPermission("ads", false);
         CallOutcome updated;
         sdk().updatePermissions(update, "MAIN_CS", 2, updated.onData(), updated.onError());
         updated.wait();
         // The non-GET info request gets the plain "updated" body.
         EXPECT_EQ(updated.data, std::vector<std::string>{"updated"});

         // UMID comes from the GET info JSON.
         EXPECT_EQ(sdk().getUMID(), "UM-7");
         EXPECT_EQ(sdk().getUsers(), (std::vector<KRUser>{kFirst, kSecond}));
         EXPECT_EQ(sdk().getUserIdByKey("phone"), "+100");
         // "ads" is false from the update, while "mail" keeps its value from the info answer.
         EXPECT_EQ(permissionsOf(sdk().getPermissions()),
                   (std::map<std::string, bool>{{"ads", false}, {"mail", false}}));
         const auto requests = cdp.server.requests();
         ASSERT_FALSE(requests.empty());
         EXPECT_EQ(requests.back().method, "POST");
         // The last request is a POST that carries the umdid cookie set by the ident answer.
         EXPECT_NE(requests.back().header("Cookie").value_or("").find("umdid=visitor-1"),
                   std::string::npos);
         // The stored umdid cookie lets events go out without a new info call.
         const auto paths = cdp.paths();
         // One track post for logEvent and one for logEvents.
         EXPECT_EQ(std::count(paths.begin(), paths.end(), "POST /track"), 2);

         sdk().clearCookies();
         CallOutcome afterClear;
         sdk().logEvent("screen", "cart", afterClear.onSuccess(), afterClear.onError());
         afterClear.wait();
         const auto last = cdp.paths();
         ASSERT_GE(last.size(), 2u);
         // After clearing cookies the next event first makes a GET info call, then posts the
         // track.
         EXPECT_EQ(last[last.size() - 2], "GET /info");
         EXPECT_EQ(last.back(), "POST /track");
       }},
      {"readBack",
       [] {
         TokenHost host;
         CdpHost cdp;
         initializeWith(host, cdp);
         // The last info answer of the first process set the permissions again.
         EXPECT_EQ(sdk().getUMID(), "UM-7");
         EXPECT_EQ(sdk().getUsers(), (std::vector<KRUser>{kFirst, kSecond}));
         EXPECT_EQ(sdk().getUserIdByKey("email"), "a@b.c");
         EXPECT_EQ(permissionsOf(sdk().getPermissions()),
                   (std::map<std::string, bool>{{"ads", true}, {"mail", false}}));
         sdk().clearData();
         // clearData wipes the stored UMID, users and permissions.
         EXPECT_EQ(sdk().getUMID(), std::nullopt);
         EXPECT_TRUE(sdk().getUsers().empty());
         EXPECT_TRUE(sdk().getPermissions()->isEmpty());
         // No request reached the customer-data server: readBack's values came from storage.
         EXPECT_TRUE(cdp.server.requests().empty());
       }},
  };
  return table;
}

// Runs only as a child process started by the tests below, one scenario per process.
TEST(KestruneSDKChild, Scenario) {
  KESTRUNE_CHILD_ONLY();
  const char* name = std::getenv("KESTRUNE_TEST_SCENARIO");
  const char* keychain = std::getenv("KESTRUNE_TEST_KEYCHAIN");
  ASSERT_TRUE(name && keychain);
  // Set before any SDK use, so storage lands in the directory the parent created for this run.
  platform::setKeychainDirectory(keychain);
  const auto scenario = scenarios().find(name);
  // An unknown scenario name fails the child.
  ASSERT_NE(scenario, scenarios().end()) << name;
  scenario->second();
}

class KestruneSDKTest : public ::testing::TestWithParam<std::string> {};

void expectScenarioPasses(const std::string& name, const test::TempKeychain& keychain) {
  SCOPED_TRACE(name);
  test::expectChildPasses(
      "KestruneSDKChild.Scenario",
      {"KESTRUNE_TEST_SCENARIO=" + name, "KESTRUNE_TEST_KEYCHAIN=" + keychain.directory()});
}

TEST(KestruneSDKFlowTest, aFullFlowThenALaterProcessReadsWhatWasStored) {
  test::TempKeychain keychain;
  expectScenarioPasses("fullFlow", keychain);
  // readBack is skipped when fullFlow failed, since it checks what fullFlow stored.
  if (HasFailure()) return;
  expectScenarioPasses("readBack", keychain);
}

TEST_P(KestruneSDKTest, inAFreshProcess) {
  test::TempKeychain keychain;
  expectScenarioPasses(GetParam(), keychain);
}

// fullFlow and readBack are left out here since they run as a pair; each test is named after its
// scenario.
INSTANTIATE_TEST_SUITE_P(Scenarios, KestruneSDKTest,
                         ::testing::Values("success", "nullMember", "emptyObject", "missingMember",
                                           "array", "notJson", "dropped", "unauthorized",
                                           "emptyToken", "alreadyInitializedAfterFailure",
                                           "callbacksTwice", "twoThreads", "beforeInitialisation",
                                           "guardedMembersWhileLoading",
                                           "clearDataWhileValidating"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kestrune
