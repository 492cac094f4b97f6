#include <gtest/gtest.h>
#include <kestrune/platform/UrlSessionSettings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/urlSession/UrlSession.h"
#include "support/Sanitizers.h"
#include "support/SelfProcess.h"
#include "support/TestCertificates.h"
#include "support/TestServer.h"
#include "support/UrlSessionCalls.h"

namespace kestrune::platform {
namespace {

using test::answerOf;
using test::errorOf;
using test::exchange;
using test::RecordedRequest;
using test::ScriptedResponse;
using test::sent;
using test::SettingsGuard;
using test::TestCertificates;
using test::TestServer;
using namespace std::chrono_literals;

TEST(UrlSessionTest, answerKeepsStatusReasonEveryHeaderValueAndBody) {
  TestServer server;
  server.answer({.status = 503,
                 .reason = "Slow Down Please",
                 .headers = {{"X-A", "1"}, {"Set-Cookie", "a=1"}, {"X-A", "2"}},
                 .body = std::string("bin\0ary", 7)});
  UrlSession session;
  const auto result = exchange(session, {.method = "GET", .url = server.url("/p?q=1&r")});
  const auto answer = answerOf(result);
  EXPECT_EQ(answer.statusCode, 503);
  EXPECT_EQ(answer.reason, "Slow Down Please");
  EXPECT_EQ(answer.body, std::string("bin\0ary", 7));
  EXPECT_EQ(answer.method, "GET");
  EXPECT_EQ(answer.url, server.url("/p?q=1&r"));
  const UrlHeaders expected = {
      {"X-A", "1"}, {"Set-Cookie", "a=1"}, {"X-A", "2"}, {"Content-Length", "7"}};
  EXPECT_EQ(answer.headers, expected);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/p?q=1&r");
  // Nothing but what the caller asked for (and the Host line) goes out.
  EXPECT_FALSE(requests[0].header("Accept"));
  EXPECT_FALSE(requests[0].header("Cookie"));
  EXPECT_FALSE(requests[0].header("Content-Type"));
}

TEST(UrlSessionTest, postSendsBodyAndHeadersInOrderIncludingAnEmptyOne) {
  TestServer server;
  UrlSession session;
  const auto result = exchange(session, {.method = "POST",
                                         .url = server.url("/post"),
                                         .headers = {{"Cookie", ""}, {"X-B", "b"}},
                                         .body = std::string(5000, 'x')});
  EXPECT_EQ(answerOf(result).statusCode, 200);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, std::string(5000, 'x'));
  EXPECT_EQ(requests[0].header("Cookie"), "");
  EXPECT_EQ(requests[0].header("X-B"), "b");
  EXPECT_FALSE(requests[0].header("Expect"));
  EXPECT_FALSE(requests[0].header("Content-Type"));
}

TEST(UrlSessionTest, blankHeaderValuesReachTheWireAsEmptyHeaders) {
  // The engine drops "Name:" followed by nothing but blanks unless it is written in another form.
  TestServer server;
  UrlSession session;
  for (const std::string value : {"", " ", "\t", " \t "}) {
    exchange(session, {.url = server.url("/"), .headers = {{"Cookie", value}, {"Accept", value}}});
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.headerValues("Cookie"), std::vector<std::string>{""});
    EXPECT_EQ(request.headerValues("Accept"), std::vector<std::string>{""});
  }
}

TEST(UrlSessionTest, headerWithLineBreakIsRefusedBeforeSending) {
  TestServer server;
  UrlSession session;
  const auto result =
      exchange(session, {.url = server.url("/"), .headers = {{"Cookie", "a=1\r\nX-Injected: 1"}}});
  EXPECT_EQ(errorOf(result).code, UrlSessionError::Code::failed);
  EXPECT_TRUE(server.requests().empty());
}

TEST(UrlSessionTest, connectionIsKeptAliveBetweenRequests) {
  TestServer server;
  UrlSession session;
  for (int i = 0; i < 3; ++i) exchange(session, {.url = server.url("/")});
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(UrlSessionTest, refusedConnectionFailsWithTheEngineText) {
  std::string url;
  {
    TestServer closed;
    url = closed.url("/");
  }
  UrlSession session;
  const auto error = errorOf(exchange(session, {.url = url}));
  EXPECT_EQ(error.code, UrlSessionError::Code::failed);
  EXPECT_FALSE(error.message.empty());
}

TEST(UrlSessionTest, droppedConnectionFails) {
  TestServer server;
  server.answer({.dropConnection = true});
  UrlSession session;
  const auto error = errorOf(exchange(session, {.url = server.url("/")}));
  EXPECT_EQ(error.code, UrlSessionError::Code::failed);
  EXPECT_FALSE(error.message.empty());
}

TEST(UrlSessionTest, aRequestReachesTheServerAtMostOnceWhenAReusedConnectionDies) {
  // The connection is kept alive by a first request, then closed or reset by the server after it
  // read the second one: the engine must not send that one again on a new connection.
  struct Case {
    std::string method;
    ScriptedResponse ending;
  };
  for (const auto& c :
       {Case{"GET", {.dropConnection = true}}, Case{"POST", {.dropConnection = true}},
        Case{"POST", {.resetConnection = true}}}) {
    SCOPED_TRACE(c.method);
    TestServer server;
    server.setHandler([&](const RecordedRequest& request) {
      return request.target == "/end" ? c.ending : ScriptedResponse{};
    });
    UrlSession session;
    answerOf(exchange(session, {.url = server.url("/")}));
    const auto error = errorOf(exchange(
        session, {.method = c.method, .url = server.url("/end"), .body = std::string("event")}));
    EXPECT_EQ(error.code, UrlSessionError::Code::failed);
    EXPECT_FALSE(error.message.empty());
    // The next request is sent as usual.
    EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/after")})).statusCode, 200);
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) targets.push_back(request.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/", "/end", "/after"}));
  }
}

// Transfer handles are kept from request to request with the options that never change: the
// method, body, headers, time-out and host mapping of one request must not reach the next.
TEST(UrlSessionTest, nothingOfOneRequestReachesTheNextOnAKeptHandle) {
  SettingsGuard guard;
  TestServer server;
  TestServer mapped;
  server.setHandler([](const RecordedRequest& request) {
    // Slower than the time-out of the request before it, which is long enough for an immediate
    // answer on a loaded machine.
    const auto delay = request.target == "/slow" ? 3500ms : 0ms;
    return ScriptedResponse{.body = "answer", .delay = delay};
  });
  struct Step {
    UrlRequest request;
    bool mapToOther = false;
    std::optional<std::string> contentLength{};
  };
  const std::vector<Step> steps = {
      {{.method = "PUT",
        .url = server.url("/put"),
        .headers = {{"X-One", "1"}, {"Accept", "text/plain"}},
        .body = std::string("first"),
        .timeout = 3s},
       true,
       "5"},
      {{.url = server.url("/slow")}},
      {{.method = "HEAD", .url = server.url("/head")}},
      {{.method = "DELETE", .url = server.url("/delete")}},
      {{.method = "POST", .url = server.url("/post")}, false, "0"},
      {{.url = server.url("/get")}},
  };
  UrlSession session;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.request.method + " " + step.request.url);
    UrlSessionSettings::clearHostMappings();
    if (step.mapToOther) {
      UrlSessionSettings::mapHost("127.0.0.1", "127.0.0.1:" + std::to_string(mapped.port()));
    }
    const auto answer = answerOf(exchange(session, step.request));
    EXPECT_EQ(answer.statusCode, 200);
    const bool head = step.request.method == "HEAD";
    EXPECT_EQ(answer.body, step.mapToOther || head ? "" : "answer");
    const auto requests = (step.mapToOther ? mapped : server).requests();
    ASSERT_FALSE(requests.empty());
    const auto& sent = requests.back();
    EXPECT_EQ(sent.method, step.request.method);
    EXPECT_EQ(sent.body, step.request.body.value_or(""));
    EXPECT_EQ(sent.header("Content-Length"), step.contentLength);
    EXPECT_EQ(sent.header("X-One").has_value(), step.mapToOther);
    EXPECT_EQ(sent.header("Accept").has_value(), step.mapToOther);
  }
  EXPECT_EQ(mapped.requests().size(), 1u);
  EXPECT_EQ(server.requests().size(), steps.size() - 1);
}

// A handle is kept set up only after an answer: a failure resets it, and with it libcurl's own
// count of dead connections, which would otherwise end a later request with its own text.
TEST(UrlSessionTest, everyRequestOnADeadKeptConnectionFailsTheSameWay) {
  TestServer server;
  server.setHandler([](const RecordedRequest& request) {
    return request.target == "/end" ? ScriptedResponse{.dropConnection = true} : ScriptedResponse{};
  });
  UrlSession session;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/")})).statusCode, 200);
    EXPECT_EQ(errorOf(exchange(session, {.url = server.url("/end")})).message,
              "the connection closed before an answer arrived");
  }
}

TEST(UrlSessionTest, malformedAnswerHeadersFailTheRequestOrAreIgnored) {
  struct Case {
    std::string raw;
    int status;  // zero: the request fails
    std::string reason;
    UrlHeaders headers;
  };
  const std::string end = "Content-Length: 2\r\n\r\nhi";
  const Case cases[] = {
      // A folded line of blanks only adds nothing.
      {"HTTP/1.1 200 OK\r\nA: b\r\n   \r\n" + end,
       200,
       "OK",
       {{"A", "b"}, {"Content-Length", "2"}}},
      // Only the first line is a status line; a later "HTTP/" line is no header at all.
      {"HTTP/1.1 200 OK\r\nX: 1\r\nHTTP/1.1 404: x\r\n" + end,
       200,
       "OK",
       {{"X", "1"}, {"HTTP/1.1 404", "x"}, {"Content-Length", "2"}}},
      // After an interim answer the final one starts anew.
      {"HTTP/1.1 100 Continue\r\nY: 1\r\n\r\nHTTP/1.1 201 Created\r\n" + end,
       201,
       "Created",
       {{"Content-Length", "2"}}},
      {"HTTP/1.1 404\r\n" + end, 404, "", {{"Content-Length", "2"}}},
      {"HTTP/1.1 99999999999 x\r\n" + end, 0, "", {}},
      {"HTTP/1.1 2000 OK\r\n" + end, 0, "", {}},
      {"HTTP/1.1 -20 OK\r\n" + end, 0, "", {}},
  };
  UrlSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    TestServer server;
    server.answer({.raw = c.raw});
    const auto result = exchange(session, {.url = server.url("/")});
    if (c.status == 0) {
      EXPECT_EQ(errorOf(result).code, UrlSessionError::Code::failed);
      continue;
    }
    const auto answer = answerOf(result);
    EXPECT_EQ(answer.statusCode, c.status);
    EXPECT_EQ(answer.reason, c.reason);
    EXPECT_EQ(answer.headers, c.headers);
    EXPECT_EQ(answer.body, "hi");
  }
}

TEST(UrlSessionTest, answersPastTheSizeLimitFailClearly) {
  SettingsGuard guard;
  UrlSessionSettings::setMaximumAnswerSize(4096);
  const std::string big(5000, 'x');
  const ScriptedResponse cases[] = {
      {.body = big},  // the length is declared up front
      {.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big},  // read until the end
      {.headers = {{"X-Big", big}}},
  };
  UrlSession session;
  for (const auto& c : cases) {
    TestServer server;
    server.answer(c);
    const auto error = errorOf(exchange(session, {.url = server.url("/")}));
    EXPECT_EQ(error.code, UrlSessionError::Code::failed);
    EXPECT_EQ(error.message, "the answer is larger than the limit of 4096 bytes");
  }
  TestServer server;
  server.answer({.body = std::string(3000, 'y')});
  EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/")})).body.size(), 3000u);
}

TEST(UrlSessionTest, silentServerTimesOut) {
  TestServer server;
  server.answer({.delay = 60s});
  UrlSession session;
  const auto error = errorOf(exchange(session, {.url = server.url("/"), .timeout = 300ms}));
  EXPECT_EQ(error.code, UrlSessionError::Code::timedOut);
}

TEST(UrlSessionTest, redirectsAreFollowedForGetOnlyAndCredentialsStayAtTheirOrigin) {
  TestServer other;
  TestServer server;
  server.setHandler([&](const RecordedRequest& request) -> ScriptedResponse {
    if (request.target == "/start") return {.status = 302, .headers = {{"Location", "/next"}}};
    if (request.target == "/next")
      return {.status = 307, .headers = {{"Location", other.url("/x")}}};
    return {.body = "here"};
  });
  UrlSession session;
  const auto followed = answerOf(
      exchange(session, {.url = server.url("/start"), .headers = {{"Authorization", "Bearer t"}}}));
  EXPECT_EQ(followed.statusCode, 200);
  EXPECT_EQ(followed.url, other.url("/x"));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer t");
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].header("Authorization"));

  const auto posted = answerOf(exchange(session, {.method = "POST", .url = server.url("/start")}));
  EXPECT_EQ(posted.statusCode, 302);
  EXPECT_EQ(posted.method, "POST");
}

TEST(UrlSessionTest, redirectLoopEndsAsAnswerAfterTwentyHops) {
  TestServer server;
  server.answer({.status = 301, .reason = "Moved", .headers = {{"Location", "/again"}}});
  UrlSession session;
  const auto answer = answerOf(exchange(session, {.url = server.url("/")}));
  EXPECT_EQ(answer.statusCode, 301);
  EXPECT_EQ(server.requests().size(), 21u);
}

TEST(UrlSessionTest, httpsNeverRedirectsToPlainHttp) {
  SettingsGuard guard;
  TestServer plain;
  TestCertificates certificates;
  TestServer server(&certificates);
  server.answer({.status = 302, .headers = {{"Location", plain.url("/")}}});
  UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile());
  UrlSession session;
  EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/")})).statusCode, 302);
  EXPECT_TRUE(plain.requests().empty());
}

// A child forked while a request is in flight sends its own on a connection of its own and gets
// its one outcome; the parent's request is sent and answered once, in the parent.
TEST(UrlSessionTest, forkedChildSendsItsOwnRequestsAndLeavesItsParentsToTheParent) {
  if (test::kForkOfABusyProcessIsUnsafe) {
    GTEST_SKIP() << "the sanitizer cannot fork a multithreaded process safely";
  }
  TestServer server;
  std::promise<void> release;
  server.setHandler([released = release.get_future().share()](const RecordedRequest& request) {
    if (request.target == "/parent") released.wait();
    return ScriptedResponse{.body = request.target};
  });
  struct Outcomes {
    std::atomic<int> count{0};
    std::promise<UrlSession::Result> first;
  };
  auto parent = std::make_shared<Outcomes>();
  auto parentAnswer = parent->first.get_future();
  UrlSession session;
  session.send({.url = server.url("/parent")}, [parent](UrlSession::Result result) {
    if (parent->count++ == 0) parent->first.set_value(std::move(result));
  });
  const bool parentArrived = server.waitForRequests(1, 20s);
  // Leaves an idle connection in the parent's pool, which the child must not use.
  const auto idle = answerOf(exchange(session, {.url = server.url("/idle")}));
  int answered[2] = {-1, -1};
  const bool piped = ::pipe(answered) == 0;
  const pid_t child = parentArrived && piped ? ::fork() : -1;
  if (child == 0) {
    ::close(answered[1]);
    auto own = std::make_shared<std::promise<UrlSession::Result>>();
    auto ownAnswer = own->get_future();
    session.send({.url = server.url("/child")},
                 [own](UrlSession::Result result) { own->set_value(std::move(result)); });
    if (ownAnswer.wait_for(20s) != std::future_status::ready) ::_exit(2);
    const auto result = ownAnswer.get();
    const auto* response = std::get_if<UrlResponse>(&result);
    if (!response || response->statusCode != 200 || response->body != "/child") ::_exit(3);
    // The parent's request is answered meanwhile, on a socket the child has a copy of.
    char byte = 0;
    [[maybe_unused]] const auto ignored = ::read(answered[0], &byte, 1);
    ::_exit(parent->count.load() == 0 ? 0 : 4);
  }
  const bool childArrived = child > 0 && server.waitForRequests(3, 20s);
  release.set_value();
  const bool parentAnswered = parentAnswer.wait_for(30s) == std::future_status::ready;
  if (piped) ::close(answered[1]);
  ASSERT_GT(child, 0);
  EXPECT_EQ(test::waitForExit(child, 60s), 0);
  EXPECT_TRUE(childArrived);
  ASSERT_TRUE(parentAnswered);
  EXPECT_EQ(answerOf(parentAnswer.get()).body, "/parent");
  EXPECT_EQ(idle.body, "/idle");
  EXPECT_EQ(parent->count.load(), 1);
  std::vector<std::string> targets;
  for (const auto& request : server.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/parent", "/idle", "/child"}));
  EXPECT_EQ(server.connectionCount(), 3U);
}

// Run in a child process: starts requests that never get an answer and leaves the process while
// they are in flight, once the parent has seen them arrive (it closes the pipe then).
TEST(UrlSessionTest, exitHelper) {
  const char* url = std::getenv("KESTRUNE_EXIT_HELPER_URL");
  const char* pipe = std::getenv("KESTRUNE_EXIT_HELPER_FD");
  if (!url || !pipe) GTEST_SKIP() << "only run as a child of hostExitsCleanlyWithARequestInFlight";
  UrlSession session(
      [](const std::string&) { return UrlSession::TrustDisposition::performDefaultHandling; });
  for (int i = 0; i < 4; ++i) session.send({.url = url}, [](UrlSession::Result) {});
  char byte = 0;
  [[maybe_unused]] const auto ignored = ::read(std::atoi(pipe), &byte, 1);
  std::exit(0);
}

TEST(UrlSessionTest, hostExitsCleanlyWithARequestInFlight) {
  TestServer server;
  server.answer({.delay = 60s});
  int release[2] = {-1, -1};
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(release[1]);
    ::setenv("KESTRUNE_EXIT_HELPER_URL", server.url("/hang").c_str(), 1);
    ::setenv("KESTRUNE_EXIT_HELPER_FD", std::to_string(release[0]).c_str(), 1);
    ::execl("/proc/self/exe", "kestrune_tests", "--gtest_filter=UrlSessionTest.exitHelper",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(release[0]);
  const bool arrived = server.waitForRequests(4, 20s);
  ::close(release[1]);
  // Tens of seconds for what takes milliseconds: only a process that cannot leave reaches it.
  EXPECT_EQ(test::waitForExit(child, 60s), 0);
  EXPECT_TRUE(arrived);
}

// Run in a child process: OpenSSL is set up first with its own exit handler, as a host using it
// would, then the process leaves while the engine thread may still be reading the authorities.
TEST(UrlSessionTest, exitWhileStartingHelper) {
  const char* after = std::getenv("KESTRUNE_EXIT_WHILE_STARTING");
  if (!after) GTEST_SKIP() << "only run as a child";
  // Key material makes OpenSSL load its providers, which its exit handler frees.
  TestCertificates certificates;
  UrlSession session;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(after)));
  if (std::getenv("KESTRUNE_EXIT_FROM_A_FORK")) {
    // The fork has no engine thread of its own, whatever the engine was doing at the fork.
    const pid_t forked = ::fork();
    if (forked == 0) std::exit(0);
    int status = 0;
    const bool clean = forked > 0 && ::waitpid(forked, &status, 0) == forked && WIFEXITED(status) &&
                       WEXITSTATUS(status) == 0;
    std::exit(clean ? 0 : 1);
  }
  std::exit(0);
}

// The exits are spread over the engine's start, so that some land while it is inside OpenSSL;
// a clean exit never depends on where they land. Half of them leave from a forked child.
TEST(UrlSessionTest, hostExitsCleanlyWhileTheEngineStarts) {
  for (int i = 0; i < 12; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("KESTRUNE_EXIT_WHILE_STARTING", std::to_string(i / 2 * 6).c_str(), 1);
      if (i % 2 == 1 && !test::kForkOfABusyProcessIsUnsafe) {
        ::setenv("KESTRUNE_EXIT_FROM_A_FORK", "1", 1);
      }
      ::execl("/proc/self/exe", "kestrune_tests",
              "--gtest_filter=UrlSessionTest.exitWhileStartingHelper", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    EXPECT_EQ(test::waitForExit(child, 60s), 0) << "exit " << i;
  }
}

}  // namespace
}  // namespace kestrune::platform
