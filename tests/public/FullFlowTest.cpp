/*
 * Drives the public kit end to end against a loopback server process. Each FullFlowChild test
 * spawns the server, points the kit's token host at it and trusts its CA. It then initialises the
 * kit and serves the main run loop until a callback flips a flag. Finally it closes the server's
 * input and checks the request lines the server printed. Each FullFlowTest case only hands the
 * name of its FullFlowChild twin to expectChildPasses. The children cover the normal flow, a
 * rejected token, callbacks that throw on the main thread, and several host threads calling at
 * once.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <kestrune/Kestrune.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildScenario.h"
#include "support/HostFailure.h"

// Passed to posix_spawn so the server process gets the test's own environment.
extern char** environ;

namespace {

using kestrune::platform::MainRunLoop;
using kestrune::platform::UrlSessionSettings;
using kestrune::test::HostFailure;
using kestrune::test::hostFailureOf;

// Upper bound for every main-loop wait, so a callback that never comes fails the test after a
// minute instead of hanging it.
constexpr auto kWait = std::chrono::seconds(60);

// The loopback token and CDP server, in its own process. Lines it prints are read on demand.
class ServerProcess {
 public:
  // Spawns the server with the token and the token host as its arguments. It then blocks until the
  // server's first line, which must read "READY <port> <CA file>"; anything else aborts the test
  // process.
  explicit ServerProcess(const std::string& token) {
    int toServer[2];
    int fromServer[2];
    // O_CLOEXEC keeps the pipe ends out of the child, except the two that dup2 copies onto its
    // stdin and stdout, since the copies do not inherit the flag.
    if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
    std::string program = KESTRUNE_PUBLIC_TEST_SERVER;
    std::string host = tokenHost();
    std::string tokenArgument = token;
    char* argv[] = {program.data(), tokenArgument.data(), host.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(toServer[0]);
    ::close(fromServer[1]);
    // The parent keeps only the write end of the server's stdin. With the child's ends closed
    // here, the server sees end of input exactly when input_ is closed, and reads from output_ hit
    // end of file once the server exits.
    input_ = toServer[1];
    output_ = ::fdopen(fromServer[0], "r");
    std::istringstream ready(readLine());
    std::string word;
    // The first whitespace-separated word must be READY, followed by the port number and the CA
    // file path.
    ready >> word >> port_ >> caFile_;
    if (word != "READY") std::abort();
  }

  // Closing stdin makes the server leave its read loop and exit; waitpid then reaps it before the
  // stream is closed. After stopAndReadRequests, input_ is -1, so the close here has no effect.
  ~ServerProcess() {
    ::close(input_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::fclose(output_);
  }

  // The request lines printed so far and the rest once the server has ended.
  std::vector<std::string> stopAndReadRequests() {
    ::close(input_);
    input_ = -1;
    std::vector<std::string> lines;
    // readLine gives an empty string at end of file, which arrives after the server has exited.
    // The server never prints an empty request line, so the loop collects every line it wrote.
    for (std::string line = readLine(); !line.empty(); line = readLine()) lines.push_back(line);
    return lines;
  }

  // The host of the token-validation URL the kit was built with.
  static std::string tokenHost() {
    std::string url = KESTRUNE_TOKEN_VALIDATION_URL;
    url = url.substr(url.find("://") + 3);
    return url.substr(0, url.find_first_of(":/"));
  }

  int port() const { return port_; }
  const std::string& caFile() const { return caFile_; }

 private:
  std::string readLine() {
    char buffer[4096];
    // End of file or a read error both come back as an empty string, which callers treat as the
    // end of output.
    if (std::fgets(buffer, sizeof buffer, output_) == nullptr) return {};
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

  pid_t pid_ = -1;
  // Write end of the server's stdin, or -1 once stopAndReadRequests has closed it.
  int input_ = -1;
  std::FILE* output_ = nullptr;
  int port_ = 0;
  std::string caFile_;
};

// Maps the token host to the server's loopback port and adds its CA file so the kit's HTTPS calls
// there verify. Every child test does this before initialising.
void pointTheKitAt(const ServerProcess& server) {
  UrlSessionSettings::mapHost(ServerProcess::tokenHost(),
                              "127.0.0.1:" + std::to_string(server.port()));
  UrlSessionSettings::setExtraTrustedCaFile(server.caFile());
}

// Waits on the main loop, as a host's main thread does, until the flag is set.
bool runUntil(const bool& done) {
  // done is read by reference on each check, so a callback that the loop runs can end the wait.
  // Returns false if kWait passes first.
  return MainRunLoop::main().runUntil([&] { return done; }, kWait);
}

// done is set by whichever callback fires; data or error holds what that callback received.
struct Outcome {
  bool done = false;
  std::optional<std::string> data;
  std::optional<KRSDKError> error;
};

// Captures outcome by reference, so the Outcome must stay alive until its callback has run. Tests
// keep it on the stack and wait on done before going on.
KRSDKKestruneSDK::DataCallback onData(Outcome& outcome) {
  return [&outcome](const std::string& text) {
    outcome.data = text;
    outcome.done = true;
  };
}

KRSDKKestruneSDK::ErrorCallback onError(Outcome& outcome) {
  return [&outcome](const KRSDKError& error) {
    outcome.error = error;
    outcome.done = true;
  };
}

// Registers the host's initialisation callbacks, lets `start` call initialize and waits on the
// main loop until either callback ran. The kit keeps the callbacks, so they own their outcome.
Outcome initializeKit(const std::function<void(KRSDKKestruneSDK&)>& start) {
  auto initialized = std::make_shared<Outcome>();
  auto sdk = KRSDKKestruneSDK::shared();
  sdk->didInitializeWithResultSuccess([initialized] { initialized->done = true; },
                                      [initialized](const KRSDKError& error) {
                                        initialized->error = error;
                                        initialized->done = true;
                                      });
  start(*sdk);
  // The runUntil result is ignored here; callers read done in the returned copy, which is false if
  // the wait timed out.
  runUntil(initialized->done);
  return *initialized;
}

// Points the kit at the server and initialises it with the token the server accepts.
::testing::AssertionResult initializeAgainst(const ServerProcess& server) {
  pointTheKitAt(server);
  const auto initialized =
      initializeKit([](KRSDKKestruneSDK& kit) { kit.initializeSdkToken("good-token"); });
  if (!initialized.done) return ::testing::AssertionFailure() << "no initialisation outcome";
  // The error's domain becomes the failure message.
  if (initialized.error) return ::testing::AssertionFailure() << initialized.error->domain();
  return ::testing::AssertionSuccess();
}

// Each step waits on its own Outcome before the next one starts. The server's log is checked only
// at the end, after it has been stopped.
TEST(FullFlowChild, InitializeIdentifyTrackUpdateReadAndClear) {
  KESTRUNE_CHILD_ONLY();
  ServerProcess server("good-token");
  ASSERT_TRUE(initializeAgainst(server));
  auto sdk = KRSDKKestruneSDK::shared();
  EXPECT_TRUE(sdk->isInitialize());

  const auto user = std::make_shared<KRSDKKRUser>("email", "a@example.org");
  Outcome started;
  sdk->startServiceKrUser(user, onData(started), onError(started));
  ASSERT_TRUE(runUntil(started.done));
  ASSERT_FALSE(started.error.has_value()) << started.error->domain();

  // A sentinel error. Every read below that succeeds or finds nothing must leave it exactly as it
  // is.
  KRSDKError untouched("host.error", 7);
  // The UMID and the stored permissions are the values the server's GET /info answer carries.
  EXPECT_EQ(sdk->getUMIDAndReturnError(&untouched), "umid-42");
  EXPECT_EQ(sdk->getUserIdByKeyKey("email", &untouched), "a@example.org");
  // A key with no user answers nullopt without writing an error.
  EXPECT_EQ(sdk->getUserIdByKeyKey("phone", &untouched), std::nullopt);
  const auto users = sdk->getUsersAndReturnError(&untouched);
  ASSERT_TRUE(users.has_value());
  ASSERT_EQ(users->size(), 1u);
  EXPECT_TRUE((*users)[0]->isEqual(user));
  auto stored = sdk->getPermissionsAndReturnError(&untouched);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->asDictionary(), (std::map<std::string, bool>{{"ads", true}, {"mail", false}}));
  EXPECT_EQ(untouched, KRSDKError("host.error", 7));

  Outcome tracked;
  sdk->logEventKey(
      "screen", "home", [&] { tracked.done = true; }, onError(tracked));
  ASSERT_TRUE(runUntil(tracked.done));
  EXPECT_FALSE(tracked.error.has_value());

  // The update switches mail to true; afterwards the stored set must show mail true with ads still
  // true.
  auto update = std::make_shared<KRSDKPermissions>();
  update->addPermissionKey("mail", true);
  Outcome updated;
  sdk->updatePermissionsPermissions(update, "consent", 3, onData(updated), onError(updated));
  ASSERT_TRUE(runUntil(updated.done));
  ASSERT_FALSE(updated.error.has_value()) << updated.error->domain();
  // A null error pointer is accepted.
  stored = sdk->getPermissionsAndReturnError(nullptr);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->getPermissionKey("mail"));
  EXPECT_TRUE(stored->getPermissionKey("ads"));

  EXPECT_TRUE(sdk->clearCookiesAndReturnError(&untouched));
  EXPECT_TRUE(sdk->clearDataAndReturnError(&untouched));
  // Once the data is cleared, no UMID remains.
  EXPECT_EQ(sdk->getUMIDAndReturnError(&untouched), std::nullopt);
  EXPECT_EQ(untouched, KRSDKError("host.error", 7));  // no UMID is not a failure

  // Stopping closes the server's stdin, so the returned list holds every request it logged.
  const auto requests = server.stopAndReadRequests();
  const auto sawRequest = [&](const std::string& start) {
    for (const auto& line : requests) {
      // rfind with position 0 only matches at the start, so this is a prefix test.
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  };
  for (const char* expected :
       {"GET /auth/api-key", "GET /ident", "GET /info", "POST /track", "POST /info"}) {
    EXPECT_TRUE(sawRequest(expected)) << expected;
  }
  // The cookie of the ident answer goes back on the later calls.
  for (const auto& line : requests) {
    if (line.rfind("POST", 0) == 0) {
      // The server prints the Cookie header as cookie=<value>, or cookie=- when there is none.
      EXPECT_NE(line.find("umdid=visitor-1"), std::string::npos) << line;
    }
  }
}

TEST(FullFlowTest, InitializeIdentifyTrackUpdateReadAndClear) {
  kestrune::test::expectChildPasses("FullFlowChild.InitializeIdentifyTrackUpdateReadAndClear");
}

TEST(FullFlowChild, AWrongTokenReachesTheFailureBlock) {
  KESTRUNE_CHILD_ONLY();
  ServerProcess server("good-token");
  pointTheKitAt(server);
  auto sdk = KRSDKKestruneSDK::shared();
  const auto initialized = initializeKit([](KRSDKKestruneSDK& kit) {
    // KROptions(false) turns logging off for this initialisation.
    kit.initializeSdkToken("wrong-token", std::make_shared<KRSDKKROptions>(false));
  });
  ASSERT_TRUE(initialized.done);
  ASSERT_TRUE(initialized.error.has_value());
  // The server rejects the wrong token's Authorization with status 401, and the error domain must
  // begin with "401 ".
  EXPECT_EQ(initialized.error->domain().rfind("401 ", 0), 0u) << initialized.error->domain();
  EXPECT_EQ(initialized.error->code(), -1991);
  EXPECT_FALSE(sdk->isInitialize());
  // The components are loaded, but no configuration arrived: the service reports that through its
  // failure function, which the error form discards.
  KRSDKError error("host.error", 7);
  // Returns true even though no configuration exists, and leaves the sentinel untouched.
  EXPECT_TRUE(sdk->startServiceAndReturnError(&error));
  EXPECT_EQ(error, KRSDKError("host.error", 7));
}

TEST(FullFlowTest, AWrongTokenReachesTheFailureBlock) {
  kestrune::test::expectChildPasses("FullFlowChild.AWrongTokenReachesTheFailureBlock");
}

// Serves the main loop until done, as runUntil does; the text of the HostFailure that left it.
std::string hostFailureLeaving(const bool& done) {
  return hostFailureOf([&] { runUntil(done); });
}

// Counts lines that begin with start; two "POST /track ..." lines give 2 for "POST /track".
int countLines(const std::vector<std::string>& lines, const std::string& start) {
  int count = 0;
  for (const auto& line : lines) count += line.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

// Blocks that throw on the main thread: each runs once, what it threw leaves the host's loop call,
// the kit goes on as if the block had returned, and the loop serves the rest afterwards.
TEST(FullFlowChild, WhatBlocksThrowOnTheMainThreadLeavesTheLoop) {
  KESTRUNE_CHILD_ONLY();
  ServerProcess server("good-token");
  pointTheKitAt(server);
  auto sdk = KRSDKKestruneSDK::shared();

  bool initialized = false;
  int initFailures = 0;
  sdk->didInitializeWithResultSuccess(
      [&] {
        // The flag is set before the throw, so the loop's wait condition is met whether or not the
        // exception propagates.
        initialized = true;
        throw HostFailure("success block");
      },
      [&](const KRSDKError&) { ++initFailures; });
  sdk->initializeSdkToken("good-token");
  EXPECT_EQ(hostFailureLeaving(initialized), "success block");
  EXPECT_TRUE(sdk->isInitialize());

  const auto user = std::make_shared<KRSDKKRUser>("email", "a@example.org");
  int data = 0;
  int errors = 0;
  sdk->startServiceKrUser(
      user,
      [&](const std::string&) {
        ++data;
        throw HostFailure("data block");
      },
      [&](const KRSDKError&) {
        ++errors;
        MainRunLoop::main().stop();  // so that a wrong outcome cannot keep run() serving
      });
  // The only expected way out of run() is the data block's HostFailure; a normal return fails the
  // test.
  try {
    MainRunLoop::main().run();
    ADD_FAILURE() << "run() returned";
  } catch (const HostFailure& failure) {
    EXPECT_STREQ(failure.what(), "data block");
  }
  // The answer's data were stored before the block ran.
  KRSDKError error("host.error", 7);
  EXPECT_EQ(sdk->getUMIDAndReturnError(&error), "umid-42");

  Outcome tracked;
  sdk->logEventKey(
      "screen", "home",
      [&] {
        tracked.done = true;
        throw HostFailure("success callback");
      },
      onError(tracked));
  // After the success callback throws, a second event must still complete, which shows the kit and
  // the loop kept working.
  EXPECT_EQ(hostFailureLeaving(tracked.done), "success callback");
  Outcome later;
  sdk->logEventKey(
      "screen", "cart", [&] { later.done = true; }, onError(later));
  ASSERT_TRUE(runUntil(later.done));
  EXPECT_FALSE(tracked.error.has_value() || later.error.has_value());

  EXPECT_EQ(data, 1);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(initFailures, 0);
  EXPECT_TRUE(sdk->isInitialize());
  const auto requests = server.stopAndReadRequests();
  // The exact counts show nothing was retried after a throw: one token check, one ident and two
  // tracks.
  EXPECT_EQ(countLines(requests, "GET /auth/api-key"), 1);
  EXPECT_EQ(countLines(requests, "GET /ident"), 1);
  EXPECT_EQ(countLines(requests, "POST /track"), 2);
}

TEST(FullFlowTest, WhatBlocksThrowOnTheMainThreadLeavesTheLoop) {
  kestrune::test::expectChildPasses("FullFlowChild.WhatBlocksThrowOnTheMainThreadLeavesTheLoop");
}

TEST(FullFlowChild, WhatTheInitialisationFailureBlockThrowsLeavesTheLoop) {
  KESTRUNE_CHILD_ONLY();
  ServerProcess server("good-token");
  pointTheKitAt(server);
  auto sdk = KRSDKKestruneSDK::shared();
  bool failed = false;
  int failures = 0;
  int successes = 0;
  sdk->didInitializeWithResultSuccess([&] { ++successes; },
                                      [&](const KRSDKError& error) {
                                        ++failures;
                                        failed = true;
                                        // The failure block rethrows the error's domain as text,
                                        // so the host can check the 401 prefix.
                                        throw HostFailure(error.domain());
                                      });
  sdk->initializeSdkToken("wrong-token");
  EXPECT_EQ(hostFailureLeaving(failed).rfind("401 ", 0), 0u);
  // The loop is still usable and the kit leaves the outcome alone.
  bool served = false;
  // A freshly posted task still gets served, so the loop survived the throw.
  MainRunLoop::main().postToMainQueue([&] { served = true; });
  ASSERT_TRUE(runUntil(served));
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(successes, 0);
  EXPECT_FALSE(sdk->isInitialize());
  // A single token request shows the failed initialisation was not retried.
  EXPECT_EQ(countLines(server.stopAndReadRequests(), "GET /auth/api-key"), 1);
}

TEST(FullFlowTest, WhatTheInitialisationFailureBlockThrowsLeavesTheLoop) {
  kestrune::test::expectChildPasses(
      "FullFlowChild.WhatTheInitialisationFailureBlockThrowsLeavesTheLoop");
}

// The text of a request line's field ("query" or "body"): what follows " name=" up to the next
// field.
std::string fieldOf(const std::string& line, const std::string& name) {
  const auto start = line.find(" " + name + "=");
  if (start == std::string::npos) return "<none>";
  const auto from = start + name.size() + 2;
  return line.substr(from, name == "body" ? std::string::npos : line.find(" body=", from) - from);
}

// Host threads use the kit at once, one kind of call each: every request the server received
// must carry what one call passed, whole, and every call must have sent its own.
TEST(FullFlowChild, HostThreadsCallingAtOnceEachSendWhatTheyPassed) {
  KESTRUNE_CHILD_ONLY();
  ServerProcess server("good-token");
  ASSERT_TRUE(initializeAgainst(server));
  auto sdk = KRSDKKestruneSDK::shared();

  // Five kinds of call, each made 20 times on its own thread, must yield 100 outcomes in total.
  constexpr int kCalls = 20;
  const auto text = [](const char* prefix, int call) { return prefix + std::to_string(call); };
  const auto user = [](const std::string& id) {
    return KRSDKKestruneSDK::Users{std::make_shared<KRSDKKRUser>("email", id + "@x.org")};
  };
  std::atomic<int> outcomes = 0;
  std::atomic<int> failures = 0;
  const KRSDKKestruneSDK::DataCallback data = [&](const std::string&) { ++outcomes; };
  const KRSDKKestruneSDK::SuccessCallback success = [&] { ++outcomes; };
  const KRSDKKestruneSDK::ErrorCallback error = [&](const KRSDKError&) {
    ++failures;
    ++outcomes;
  };
  const std::vector<std::function<void(int)>> kinds = {
      [&](int call) {
        // Both this kind and setUsersKrUsers send GET /ident with the user in the query, which is
        // why the expected idents take both the "s" and "u" prefixes.
        sdk->startServiceKrUsers(user(text("s", call)), text("S", call), call, data, error);
      },
      [&](int) { sdk->startServiceDataCallback(data, error); },
      [&](int call) { sdk->setUsersKrUsers(user(text("u", call)), data, error); },
      [&](int call) {
        auto permissions = std::make_shared<KRSDKPermissions>();
        permissions->addPermissionKey(text("p", call), call % 2 == 0);
        sdk->updatePermissionsPermissions(permissions, text("P", call), 100 + call, data, error);
      },
      [&](int call) { sdk->logEventKey(text("k", call), text("v", call), success, error); },
  };
  std::vector<std::thread> hosts;
  for (const auto& kind : kinds) {
    // kind is captured by reference; this holds because kinds outlives the joins below.
    hosts.emplace_back([&kind] {
      for (int call = 0; call < kCalls; ++call) kind(call);
    });
  }
  const int expected = static_cast<int>(kinds.size()) * kCalls;
  // The main thread serves the loop while the host threads call; the threads are joined only after
  // every outcome has arrived or kWait has passed.
  const bool done = MainRunLoop::main().runUntil([&] { return outcomes == expected; }, kWait);
  for (auto& host : hosts) host.join();
  ASSERT_TRUE(done) << outcomes << " of " << expected;
  EXPECT_EQ(failures, 0);

  std::multiset<std::string> idents, updates, tracks;
  for (const auto& line : server.stopAndReadRequests()) {
    if (line.rfind("GET /ident ", 0) == 0) idents.insert(fieldOf(line, "query"));
    if (line.rfind("POST /info ", 0) == 0) updates.insert(fieldOf(line, "body"));
    if (line.rfind("POST /track ", 0) == 0) tracks.insert(fieldOf(line, "body"));
  }
  std::multiset<std::string> sentIdents, sentUpdates, sentTracks;
  for (int call = 0; call < kCalls; ++call) {
    for (const char* prefix : {"s", "u"}) {
      // Call 3 with prefix "s" expects "s2s=1&email=s3%40x.org", with the '@' percent-encoded.
      sentIdents.insert("s2s=1&email=" + text(prefix, call) + "%40x.org");
    }
    const auto key = text("p", call);
    // Call 1 expects name P1, version 101 and permission p1 false. The server compacts JSON but
    // keeps member order, so a plain string comparison works.
    sentUpdates.insert(R"({"notification":[{"name":")" + text("P", call) + R"(","version":)" +
                       std::to_string(100 + call) + R"(,"permissions":[")" + key +
                       R"("]}],"permission":{")" + key + R"(":)" +
                       (call % 2 == 0 ? "true" : "false") + "}}");
    sentTracks.insert(text("k", call) + "=" + text("v", call));
  }
  // Multisets ignore the order in which the threads' requests arrived. Each payload must still
  // appear whole, as many times as it was sent, with nothing from another call mixed in.
  EXPECT_EQ(idents, sentIdents);
  EXPECT_EQ(updates, sentUpdates);
  EXPECT_EQ(tracks, sentTracks);
}

TEST(FullFlowTest, HostThreadsCallingAtOnceEachSendWhatTheyPassed) {
  kestrune::test::expectChildPasses("FullFlowChild.HostThreadsCallingAtOnceEachSendWhatTheyPassed");
}

}  // namespace
