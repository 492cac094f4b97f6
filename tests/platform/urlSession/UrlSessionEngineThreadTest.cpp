#include <fcntl.h>
#include <gtest/gtest.h>
#include <kestrune/platform/UrlSessionSettings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/urlSession/UrlSession.h"
#include "platform/urlSession/UrlSessionTrustStore.h"
#include "support/ChildScenario.h"
#include "support/HeldAnswers.h"
#include "support/Sanitizers.h"
#include "support/SelfProcess.h"
#include "support/TestCertificates.h"
#include "support/TestServer.h"
#include "support/UrlSessionCalls.h"

// Host code that runs on the engine thread (completions without a dispatcher of their own, trust
// handlers) and forks or ends the process there. Each scenario runs in a process of its own.

namespace kestrune::platform {
namespace {

using test::answerOf;
using test::RecordedRequest;
using test::ScriptedResponse;
using test::sent;
using test::TestCertificates;
using test::TestServer;
using namespace std::chrono_literals;

constexpr const char* kForkingVariable = "KESTRUNE_TEST_FORKING_COMPLETION";

std::vector<std::string> targetsOf(const TestServer& server) {
  std::vector<std::string> targets;
  for (const auto& request : server.requests()) targets.push_back(request.target);
  return targets;
}

// The completion that forks is the answer's, a failure found before sending, or a time-out while
// the request waited for a connection. Meanwhile seven requests of the parent's are in flight or
// waiting for a connection, and the completion sends another, which the engine has not taken up
// at the fork: each reaches the server once, from the parent, and the child ends when the
// completion returns to the kit in it.
TEST(UrlSessionEngineThreadTest, aCompletionThatForksLeavesThePendingRequestsToTheParent) {
  if (test::kForkOfABusyProcessIsUnsafe) {
    GTEST_SKIP() << "the sanitizer cannot fork a multithreaded process safely";
  }
  for (const char* completion : {"answer", "refusal", "timeOut"}) {
    SCOPED_TRACE(completion);
    test::expectChildPasses("UrlSessionEngineThreadChild.completionForks",
                            {std::string(kForkingVariable) + "=" + completion});
  }
}

// What the forking completion leaves to the parent's test; shared with the completion, which
// may outlive a test that failed early.
struct Forking {
  std::promise<pid_t> forked;
  std::future<UrlSession::Result> after;
};

TEST(UrlSessionEngineThreadChild, completionForks) {
  KESTRUNE_CHILD_ONLY();
  const std::string completion = std::getenv(kForkingVariable);
  TestServer held;
  TestServer other;
  std::promise<void> release;  // destroyed first, so that the held answers end with the test
  held.setHandler([released = release.get_future().share()](const RecordedRequest& request) {
    released.wait();
    return ScriptedResponse{.body = request.target};
  });
  other.setHandler(
      [](const RecordedRequest& request) { return ScriptedResponse{.body = request.target}; });
  UrlSession session;
  // Six take the host's connections, the seventh waits for one.
  std::vector<std::future<UrlSession::Result>> parents;
  std::vector<std::string> heldTargets;
  for (int i = 0; i < 7; ++i) {
    heldTargets.push_back("/held/" + std::to_string(i));
    parents.push_back(sent(session, {.url = held.url(heldTargets.back())}));
  }
  ASSERT_TRUE(held.waitForRequests(6, 20s));

  auto forking = std::make_shared<Forking>();
  auto child = forking->forked.get_future();
  auto forkingCompletion = [forking, session, after = other.url("/after")](UrlSession::Result) {
    forking->after = sent(session, {.url = after});
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) return;  // back into the kit, in the child
    forking->forked.set_value(pid);
  };
  std::vector<std::string> otherTargets = {"/after"};
  if (completion == "answer") {
    session.send({.url = other.url("/fork")}, forkingCompletion);
    otherTargets.insert(otherTargets.begin(), "/fork");
  } else if (completion == "refusal") {
    session.send({.url = other.url("/fork"), .headers = {{"X-Bad", "a\r\nb"}}}, forkingCompletion);
  } else {
    // Waits behind the seventh.
    session.send({.url = held.url("/late"), .timeout = 200ms}, forkingCompletion);
  }
  ASSERT_EQ(child.wait_for(20s), std::future_status::ready);
  const pid_t pid = child.get();
  ASSERT_GT(pid, 0);
  // Seconds for what takes milliseconds: only a child still running the parent's engine reaches
  // them.
  EXPECT_EQ(test::waitForExit(pid, 20s), 0);

  release.set_value();
  for (std::size_t i = 0; i < parents.size(); ++i) {
    ASSERT_EQ(parents[i].wait_for(20s), std::future_status::ready);
    EXPECT_EQ(answerOf(parents[i].get()).body, heldTargets[i]);
  }
  ASSERT_EQ(forking->after.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(answerOf(forking->after.get()).body, "/after");
  auto heldSeen = targetsOf(held);
  std::sort(heldSeen.begin(), heldSeen.end());
  EXPECT_EQ(heldSeen, heldTargets);
  EXPECT_EQ(targetsOf(other), otherTargets);
}

// Two waiting requests time out in the same turn, and the first one's completion forks: the
// second's outcome is delivered in the parent alone.
TEST(UrlSessionEngineThreadTest, aCompletionThatForksLeavesTheNextOutcomeToTheParent) {
  if (test::kForkOfABusyProcessIsUnsafe) {
    GTEST_SKIP() << "the sanitizer cannot fork a multithreaded process safely";
  }
  test::expectChildPasses("UrlSessionEngineThreadChild.completionForksAmongTimeOuts", {});
}

TEST(UrlSessionEngineThreadChild, completionForksAmongTimeOuts) {
  KESTRUNE_CHILD_ONLY();
  TestServer held;
  TestServer other;
  test::HeldAnswers heldAnswers(held);
  UrlSession session;
  std::vector<std::future<UrlSession::Result>> parents;
  for (int i = 0; i < 6; ++i) parents.push_back(sent(session, {.url = held.url("/held")}));
  ASSERT_TRUE(held.waitForRequests(6, 20s));
  // The engine thread stays in this completion until both waiting requests' time is up.
  test::EngineHeld engine(session, other.url("/"));
  const pid_t parent = ::getpid();
  auto forked = std::make_shared<std::promise<pid_t>>();
  auto child = forked->get_future();
  const auto made = std::chrono::steady_clock::now();
  session.send({.url = held.url("/first"), .timeout = 100ms}, [forked](UrlSession::Result) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) forked->set_value(pid);
  });
  auto second = std::make_shared<std::promise<UrlSession::Result>>();
  auto secondOutcome = second->get_future();
  session.send({.url = held.url("/second"), .timeout = 100ms},
               [second, parent](UrlSession::Result result) {
                 if (::getpid() != parent) std::_Exit(3);
                 second->set_value(std::move(result));
               });
  std::this_thread::sleep_until(made + 200ms);
  engine.resume();

  ASSERT_EQ(child.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(test::waitForExit(child.get(), 20s), 0);
  ASSERT_EQ(secondOutcome.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(std::get<UrlSessionError>(secondOutcome.get()).code, UrlSessionError::Code::timedOut);
  heldAnswers.releaseAll();
  for (auto& result : parents) {
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    answerOf(result.get());
  }
}

// A trust handler that forks comes back into the kit in the child in the middle of the parent's
// handshake: the child ends there, and the parent's connection and requests are left whole.
TEST(UrlSessionEngineThreadTest, aTrustHandlerThatForksLeavesTheHandshakeToTheParent) {
  if (test::kForkOfABusyProcessIsUnsafe) {
    GTEST_SKIP() << "the sanitizer cannot fork a multithreaded process safely";
  }
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    test::expectChildPasses("UrlSessionEngineThreadChild.trustHandlerForks", {});
  }
}

TEST(UrlSessionEngineThreadChild, trustHandlerForks) {
  KESTRUNE_CHILD_ONLY();
  test::SettingsGuard guard;
  TestCertificates certificates;
  UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile());
  TestServer secure(&certificates);
  secure.setHandler(
      [](const RecordedRequest& request) { return ScriptedResponse{.body = request.target}; });
  TestServer plain;
  std::promise<void> release;  // destroyed first, so that the held answers end with the test
  plain.setHandler([released = release.get_future().share()](const RecordedRequest& request) {
    released.wait();
    return ScriptedResponse{.body = request.target};
  });
  auto forked = std::make_shared<std::promise<pid_t>>();
  auto child = forked->get_future();
  UrlSession session([forked, once = std::make_shared<bool>(false)](const std::string&) {
    if (!*once) {
      *once = true;
      std::fflush(nullptr);
      const pid_t pid = ::fork();
      if (pid != 0) forked->set_value(pid);
    }
    return UrlSession::TrustDisposition::performDefaultHandling;
  });
  // The parent's requests in flight meanwhile.
  std::vector<std::future<UrlSession::Result>> held;
  for (int i = 0; i < 3; ++i) held.push_back(sent(session, {.url = plain.url("/held")}));
  ASSERT_TRUE(plain.waitForRequests(3, 20s));
  auto through = sent(session, {.url = secure.url("/through")});
  ASSERT_EQ(child.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(test::waitForExit(child.get(), 20s), 0);

  ASSERT_EQ(through.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(answerOf(through.get()).body, "/through");
  release.set_value();
  for (auto& result : held) {
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(answerOf(result.get()).body, "/held");
  }
  EXPECT_EQ(targetsOf(secure), std::vector<std::string>{"/through"});
  EXPECT_EQ(targetsOf(plain).size(), 3u);
}

// What the exit scenario's handlers need; never freed, as the process ends around it.
struct ExitScenario {
  std::filesystem::path folder;
  std::string heldFile;  // the extra trusted CA file, a pipe whose reader waits for its text
  std::string text;
};
ExitScenario* exitScenario = nullptr;

// Registered after the kit's exit handler, so it runs first: lets the parse held on the pipe go
// on, so that it is in progress when the kit's handler runs.
void releaseTheHeldParse() {
  const int fd = ::open(exitScenario->heldFile.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) std::_Exit(4);
  std::error_code ignored;
  std::filesystem::remove_all(exitScenario->folder, ignored);
  for (std::size_t written = 0; written < exitScenario->text.size();) {
    const ssize_t got =
        ::write(fd, exitScenario->text.data() + written, exitScenario->text.size() - written);
    if (got <= 0) std::_Exit(4);
    written += static_cast<std::size_t>(got);
  }
  ::close(fd);
}

// Registered before the kit's exit handler and after OpenSSL's, so it runs between them: once the
// kit's has run, no parse goes on inside OpenSSL, and a new one ends at once.
void parseAfterTheKitsExitHandler() {
  UrlSessionSettings::setExtraTrustedCaFile(std::nullopt);
  const auto authorities = UrlSessionTrustStore::shared().parseHere();
  const bool stopped = authorities->store() == nullptr &&
                       authorities->failure() == "SSL certificate problem: the process is ending";
  std::printf("%s\n", stopped ? "parses stopped" : "a parse ran on after the kit's exit handler");
  std::fflush(stdout);
  if (!stopped) std::_Exit(3);
}

// exit() from a completion on the engine thread while the authorities are parsed on the pool,
// OpenSSL having been set up first with its own exit handler, as a host using it would: the
// kit's exit handler stops the parse before OpenSSL's runs.
TEST(UrlSessionEngineThreadTest, exitFromACompletionStopsTheParseBeforeOpenSslsExitHandler) {
  const auto outcome = test::runChild("UrlSessionEngineThreadChild.completionExits");
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("parses stopped"), std::string::npos) << outcome.output;
}

TEST(UrlSessionEngineThreadChild, completionExits) {
  KESTRUNE_CHILD_ONLY();
  // Key material makes OpenSSL load its providers, which its exit handler frees.
  TestCertificates certificates;
  std::string folder = (std::filesystem::temp_directory_path() / "kestrune-exit-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  exitScenario = new ExitScenario{folder, folder + "/held.pem", {}};
  ASSERT_EQ(::mkfifo(exitScenario->heldFile.c_str(), 0600), 0);
  for (int i = 0; i < 200; ++i) exitScenario->text += certificates.caPem();
  // No system bundle to read first: the parse goes straight to the pipe.
  UrlSessionTrustStore::shared().useSystemLocations(UrlSessionTrustStore::SystemLocations{});
  UrlSessionSettings::setExtraTrustedCaFile(exitScenario->heldFile);
  std::atexit(&parseAfterTheKitsExitHandler);
  // Starts the engine, which registers the kit's exit handler and starts the parse.
  UrlSession session;
  std::atexit(&releaseTheHeldParse);

  TestServer server;
  session.send({.url = server.url("/")}, [](UrlSession::Result) { std::exit(0); });
  std::promise<void> never;
  never.get_future().wait_for(60s);
  FAIL() << "the completion did not end the process";
}

}  // namespace
}  // namespace kestrune::platform
