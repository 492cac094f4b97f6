#include <gtest/gtest.h>
#include <kestrune/platform/UrlSessionSettings.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/urlSession/UrlSession.h"
#include "platform/urlSession/UrlSessionAdmission.h"
#include "support/HeldAnswers.h"
#include "support/Http2Server.h"
#include "support/TestCertificates.h"
#include "support/TestServer.h"
#include "support/UrlSessionCalls.h"

namespace kestrune::platform {
namespace {

using test::answerOf;
using test::errorOf;
using test::exchange;
using test::HeldAnswers;
using test::Http2Server;
using test::RecordedRequest;
using test::ScriptedResponse;
using test::sent;
using test::SettingsGuard;
using test::TestCertificates;
using test::TestServer;
using namespace std::chrono_literals;

constexpr std::size_t kConnectionsPerHost = UrlSessionAdmission::kConnectionsPerHost;
constexpr std::size_t kConnectionsInAll = UrlSessionAdmission::kConnectionsInAll;

// An HTTP/2 server that the session trusts, under a name mapped to it.
struct TrustedHttp2Server {
  explicit TrustedHttp2Server(Http2Server::Options options) : server(certificates, options) {
    UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile());
    UrlSessionSettings::mapHost("h2.kestrune.test", "127.0.0.1");
  }
  explicit TrustedHttp2Server(std::uint32_t streams = 0xffffffff)
      : TrustedHttp2Server(Http2Server::Options{.streams = streams}) {}
  std::string url(const std::string& path) const { return server.url("h2.kestrune.test", path); }
  Http2Server::Stats stats() const { return server.stats(); }

  SettingsGuard guard;
  TestCertificates certificates{{"h2.kestrune.test"}};
  Http2Server server;
};

// "<prefix>0" to "<prefix><count - 1>".
std::vector<std::string> numbered(const std::string& prefix, std::size_t count) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) paths.push_back(prefix + std::to_string(i));
  return paths;
}

std::vector<std::future<UrlSession::Result>> sentTogether(const UrlSession& session,
                                                          const TrustedHttp2Server& server,
                                                          const std::vector<std::string>& paths,
                                                          std::chrono::milliseconds timeout = 30s) {
  std::vector<std::future<UrlSession::Result>> results;
  for (const auto& path : paths) {
    results.push_back(sent(session, {.url = server.url(path), .timeout = timeout}));
  }
  return results;
}

// A failure's text with its numbers left out, so that alike ones count together.
std::string kindOf(const std::string& failure) {
  std::string kind;
  for (const char c : failure) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      kind += c;
    } else if (kind.empty() || kind.back() != '#') {
      kind += '#';
    }
  }
  return kind;
}

struct Outcomes {
  std::size_t answered = 0;                     // with their own path as the body
  std::map<std::string, std::size_t> failures;  // by kind, and anything else answered
  std::string text() const {
    std::ostringstream out;
    out << answered << " answered";
    for (const auto& [failure, count] : failures) out << "; " << count << " \"" << failure << '"';
    return out.str();
  }
};

// Waits for every result, 60 s at most in all.
Outcomes outcomesOf(std::vector<std::future<UrlSession::Result>>& results,
                    const std::vector<std::string>& paths) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  Outcomes outcomes;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].wait_until(end) != std::future_status::ready) {
      ++outcomes.failures["no callback"];
      continue;
    }
    const auto result = results[i].get();
    if (const auto* error = std::get_if<UrlSessionError>(&result)) {
      ++outcomes.failures[kindOf(error->message)];
    } else if (const auto& answer = std::get<UrlResponse>(result); answer.body == paths[i]) {
      ++outcomes.answered;
    } else {
      ++outcomes.failures["answered with another path"];
    }
  }
  return outcomes;
}

// Polls until `done`, 20 s at most.
bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::vector<std::string> targetsOf(const TestServer& server, std::size_t from = 0) {
  std::vector<std::string> targets;
  const auto requests = server.requests();
  for (std::size_t i = from; i < requests.size(); ++i) targets.push_back(requests[i].target);
  return targets;
}

TEST(UrlSessionAdmissionTest, connectionsToOneHostAreCapped) {
  TestServer server;
  UrlSession session;
  std::vector<std::future<UrlSession::Result>> results;
  for (int i = 0; i < 24; ++i) results.push_back(sent(session, {.url = server.url("/")}));
  for (auto& result : results) answerOf(result.get());
  EXPECT_LE(server.connectionCount(), kConnectionsPerHost);
}

// Takes every connection of the server's host with a request that is answered only when released.
std::vector<std::future<UrlSession::Result>> holdEveryConnection(const UrlSession& session,
                                                                 const TestServer& server) {
  std::vector<std::future<UrlSession::Result>> results;
  for (std::size_t i = 0; i < kConnectionsPerHost; ++i) {
    results.push_back(sent(session, {.url = server.url("/held" + std::to_string(i))}));
  }
  EXPECT_TRUE(server.waitForRequests(kConnectionsPerHost, 20s));
  return results;
}

// Requests beyond the connections of a host wait in the order they were made: one made while a
// connection frees does not take it from those waiting before it, and a request that follows a
// redirect keeps its place among them.
TEST(UrlSessionAdmissionTest, requestsWaitingForABusyHostAreSentInTheOrderTheyWereMade) {
  TestServer server;
  HeldAnswers held(server, [](const RecordedRequest& request) {
    if (request.target == "/moved") {
      return ScriptedResponse{.status = 302, .headers = {{"Location", "/redirected"}}};
    }
    return ScriptedResponse{.body = request.target};
  });
  TestServer other;
  UrlSession session;
  auto results = holdEveryConnection(session, server);
  ASSERT_EQ(server.requests().size(), kConnectionsPerHost);
  for (const char* path : {"/waiting0", "/moved", "/waiting1", "/waiting2"}) {
    results.push_back(sent(session, {.url = server.url(path)}));
  }
  // The engine thread stays in a completion while a connection frees and a new request comes, so
  // it finds both at its next turn, as it does in a burst.
  test::EngineHeld engine(session, other.url("/"));
  results.push_back(sent(session, {.url = server.url("/late")}));
  held.release("/held0");
  const bool answered = server.waitForAnswers(1, 20s);
  engine.resume();
  ASSERT_TRUE(answered);

  // The one free connection takes them one after another.
  const std::vector<std::string> expected = {"/waiting0", "/moved",    "/redirected",
                                             "/waiting1", "/waiting2", "/late"};
  ASSERT_TRUE(server.waitForRequests(kConnectionsPerHost + expected.size(), 20s));
  const auto requests = server.requests();
  std::vector<std::string> targets;
  for (std::size_t i = kConnectionsPerHost; i < requests.size(); ++i) {
    targets.push_back(requests[i].target);
  }
  EXPECT_EQ(targets, expected);
  held.releaseAll();
  for (auto& result : results) {
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(answerOf(result.get()).statusCode, 200);
  }
  EXPECT_LE(server.connectionCount(), kConnectionsPerHost);
}

// A request that waits for a busy host is never sent, yet it ends at its whole-request time-out
// counted from when it was made, as a running one does; those waiting behind it go on.
TEST(UrlSessionAdmissionTest, aRequestWaitingForABusyHostTimesOutAtItsDeadline) {
  TestServer server;
  HeldAnswers held(server);
  UrlSession session;
  auto results = holdEveryConnection(session, server);
  const auto before = std::chrono::steady_clock::now();
  auto waiting = sent(session, {.url = server.url("/waiting"), .timeout = 300ms});
  auto behind = sent(session, {.url = server.url("/behind")});
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
  EXPECT_EQ(errorOf(waiting.get()).code, UrlSessionError::Code::timedOut);
  EXPECT_EQ(server.requests().size(), kConnectionsPerHost);

  held.release("/held0");
  ASSERT_EQ(behind.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(answerOf(behind.get()).body, "/behind");
  held.releaseAll();
  for (auto& result : results) answerOf(result.get());
}

// Requests to an HTTP/2 host share its connections: a burst is sent together, and one that fits
// on a connection takes no other, since it waits for the server's limit on the first one.
TEST(UrlSessionAdmissionTest, http2RequestsToOneHostAreInFlightTogether) {
  TrustedHttp2Server server;
  UrlSession session;
  // Each is answered only once all of them are open at once at the server.
  constexpr std::size_t kBurst = 60;
  const auto paths = numbered("/gate/" + std::to_string(kBurst) + "/", kBurst);
  auto results = sentTogether(session, server, paths, 20s);
  const auto outcomes = outcomesOf(results, paths);
  EXPECT_EQ(outcomes.answered, kBurst) << outcomes.text();
  const auto stats = server.stats();
  EXPECT_EQ(stats.mostOpen, kBurst);
  EXPECT_EQ(stats.received, kBurst);
  EXPECT_EQ(stats.connections, 1u);
}

// The same with answers that take their time rather than wait for the burst.
TEST(UrlSessionAdmissionTest, slowHttp2AnswersDoNotHoldTheRestOfABurstBack) {
  TrustedHttp2Server server;
  UrlSession session;
  const auto paths = numbered("/delay/500/", 60);
  auto results = sentTogether(session, server, paths);
  const auto outcomes = outcomesOf(results, paths);
  EXPECT_EQ(outcomes.answered, paths.size()) << outcomes.text();
  EXPECT_GE(server.stats().mostOpen, 50u);
}

// A stream that the server refuses was not processed (RFC 9113, 8.7). On a connection that
// carried no other, libcurl says so, and the request is sent again and answered as if that had
// been its first. On a kept connection libcurl 7.88 words it as a dead connection, which the
// server may have acted on: the kit cannot tell, and the request fails rather than go out twice
// (a libcurl that tells it fails this test, and the request could then be sent again).
TEST(UrlSessionAdmissionTest, aRefusedStreamIsSentAgainWhereLibcurlSaysItWasRefused) {
  TrustedHttp2Server server;
  UrlSession session;
  EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/refuse/new")})).body, "/refuse/new");
  auto stats = server.stats();
  EXPECT_EQ(stats.received, 1u);
  EXPECT_EQ(stats.refused, 1u);

  EXPECT_EQ(errorOf(exchange(session, {.url = server.url("/refuse/kept")})).message,
            "the connection closed before an answer arrived");
  stats = server.stats();
  EXPECT_EQ(stats.received, 1u);
  EXPECT_EQ(stats.refused, 2u);
  // libcurl keeps no connection on which a stream was refused.
  EXPECT_EQ(stats.connections, 2u);
}

// Streams above the last one a GOAWAY says was processed never reached the server: they are sent
// again on another connection, and answered as if that had been their first.
TEST(UrlSessionAdmissionTest, requestsAGoawayLeftUnprocessedAreSentAgain) {
  TrustedHttp2Server server(Http2Server::Options{.goawayAfter = 5});
  UrlSession session;
  const auto paths = numbered("/delay/500/", 100);
  auto results = sentTogether(session, server, paths);
  const auto outcomes = outcomesOf(results, paths);
  EXPECT_EQ(outcomes.answered, paths.size()) << outcomes.text();
  const auto stats = server.stats();
  EXPECT_EQ(stats.received, paths.size());
  EXPECT_EQ(stats.receivedAgain, 0u);
}

// A cold burst to a server allowing fewer streams than the engine would send: none is refused
// (the server refuses those past its limit), each connection is filled as far as it allows before
// another opens, and no more than the host's connections open.
TEST(UrlSessionAdmissionTest, aColdHttp2BurstKeepsToTheStreamsTheServerAllows) {
  const std::vector<std::pair<std::uint32_t, std::size_t>> cases = {{1, 30}, {5, 100}};
  for (const auto& [streams, burst] : cases) {
    SCOPED_TRACE(streams);
    TrustedHttp2Server server(streams);
    UrlSession session;
    // Answered once the host's connections are all full at once.
    const auto full = std::to_string(kConnectionsPerHost * streams);
    const auto paths = numbered("/latch/" + full + "/cold/", burst);
    auto results = sentTogether(session, server, paths, 20s);
    const auto outcomes = outcomesOf(results, paths);
    EXPECT_EQ(outcomes.answered, paths.size()) << outcomes.text();
    const auto stats = server.stats();
    EXPECT_EQ(stats.received, paths.size());
    EXPECT_EQ(stats.receivedAgain, 0u);
    EXPECT_EQ(stats.refused, 0u);
    EXPECT_EQ(stats.mostStreams, streams);
    EXPECT_LE(stats.mostConnections, kConnectionsPerHost);
  }
}

// A connection that ends without saying what the server processed may have carried any of its
// requests: each fails, once, and none is sent again. Those whose stream libcurl saw end with
// the connection fail in its words; those it would have sent again, in the kit's.
TEST(UrlSessionAdmissionTest, requestsOnADestroyedConnectionAreSentAtMostOnce) {
  TrustedHttp2Server server(Http2Server::Options{.destroyAfter = 20});
  UrlSession session;
  constexpr std::size_t kBurst = 60;
  const auto paths = numbered("/delay/500/", kBurst);
  // Shared with the callbacks, which a failing wait would leave behind.
  struct Calls {
    std::vector<std::atomic<int>> counts = std::vector<std::atomic<int>>(kBurst);
    std::vector<UrlSession::Result> results = std::vector<UrlSession::Result>(kBurst);
    std::atomic<std::size_t> completed{0};
    std::promise<void> allCompleted;
  };
  const auto calls = std::make_shared<Calls>();
  auto allCompleted = calls->allCompleted.get_future();
  for (std::size_t i = 0; i < kBurst; ++i) {
    session.send({.url = server.url(paths[i]), .timeout = 30s},
                 [calls, i](UrlSession::Result result) {
                   if (++calls->counts[i] == 1) calls->results[i] = std::move(result);
                   if (++calls->completed == kBurst) calls->allCompleted.set_value();
                 });
  }
  ASSERT_EQ(allCompleted.wait_for(60s), std::future_status::ready);
  // A later request's answer comes after anything the engine still had to say of the burst.
  EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/after")})).body, "/after");

  EXPECT_EQ(calls->completed.load(), kBurst);
  std::size_t failed = 0;
  std::map<std::string, std::size_t> unexpected;  // by kind
  for (std::size_t i = 0; i < kBurst; ++i) {
    EXPECT_EQ(calls->counts[i].load(), 1) << paths[i];
    if (const auto* error = std::get_if<UrlSessionError>(&calls->results[i])) {
      ++failed;
      static const std::set<std::string> kClosed = {
          "the connection closed before an answer arrived",
          "HTTP/# stream # was not closed cleanly before end of the underlying stream",
          "HTTP/# stream # was closed cleanly, but before getting  all response header fields, "
          "treated as error"};
      if (const std::string kind = kindOf(error->message); !kClosed.contains(kind)) {
        ++unexpected[kind];
      }
    } else {
      EXPECT_EQ(std::get<UrlResponse>(calls->results[i]).body, paths[i]);
    }
  }
  EXPECT_GT(failed, 0u);
  EXPECT_TRUE(unexpected.empty()) << testing::PrintToString(unexpected);
  EXPECT_EQ(server.stats().receivedAgain, 0u);
}

// Sends `count` requests that are answered once at least `together` of them are open at once, and
// returns how long they took.
std::chrono::milliseconds timedBurst(const UrlSession& session, const TrustedHttp2Server& server,
                                     const std::string& name, std::size_t count,
                                     std::size_t together) {
  const auto paths = numbered("/latch/" + std::to_string(together) + "/" + name + "/", count);
  const auto start = std::chrono::steady_clock::now();
  auto results = sentTogether(session, server, paths);
  const auto outcomes = outcomesOf(results, paths);
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(outcomes.answered, count) << name << ": " << outcomes.text();
  return spent;
}

// A change of the trusted authorities keeps new requests off the connections verified before it,
// but takes nothing from what the host's connections carry afterwards.
TEST(UrlSessionAdmissionTest, aRewrittenCaFileLeavesTheHostFullyMultiplexed) {
  TrustedHttp2Server server;
  UrlSession session;
  constexpr std::size_t kBurst = 600;
  constexpr std::size_t kTogether = 570;
  const auto before = timedBurst(session, server, "before", kBurst, kTogether);

  // Half of them in flight when the file changes, half after, under the new trust.
  const auto across = numbered("/latch/20/across/", 20);
  const std::vector<std::string> early(across.begin(), across.begin() + 10);
  const std::vector<std::string> late(across.begin() + 10, across.end());
  const std::size_t received = server.stats().received;
  auto results = sentTogether(session, server, early);
  ASSERT_TRUE(eventually([&] { return server.stats().received == received + early.size(); }));
  // Rewritten in place, one byte longer.
  std::ofstream(server.certificates.caFile(), std::ios::trunc)
      << server.certificates.caPem() << "\n";
  auto lateResults = sentTogether(session, server, late);
  for (auto& result : lateResults) results.push_back(std::move(result));
  const auto outcomes = outcomesOf(results, across);
  EXPECT_EQ(outcomes.answered, across.size()) << outcomes.text();

  const auto after = timedBurst(session, server, "after", kBurst, kTogether);
  std::cout << "bursts of " << kBurst << ": " << before.count() << " ms before the change, "
            << after.count() << " ms after" << std::endl;
  ::testing::Test::RecordProperty("burstBeforeMs", static_cast<int>(before.count()));
  ::testing::Test::RecordProperty("burstAfterMs", static_cast<int>(after.count()));
}

// A server that allows fewer streams on a connection than the engine would send gets no
// connection past the host's, and every request is answered, each sent once.
TEST(UrlSessionAdmissionTest, http2ServerAllowingFewerStreamsGetsNoMoreConnections) {
  TrustedHttp2Server server(10);
  UrlSession session;
  // One exchange first, so that the burst starts on a connection whose limit is known.
  EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/first")})).body, "/first");
  const auto paths = numbered("/delay/20/", 300);
  auto results = sentTogether(session, server, paths);
  const auto outcomes = outcomesOf(results, paths);
  EXPECT_EQ(outcomes.answered, paths.size()) << outcomes.text();
  const auto stats = server.stats();
  EXPECT_EQ(stats.received, paths.size() + 1);
  EXPECT_EQ(stats.receivedAgain, 0u);
  EXPECT_EQ(stats.refused, 0u);
  EXPECT_LE(stats.mostConnections, kConnectionsPerHost);
}

// HTTP/2 carries no reason phrase: the kit's own table names every registered code.
TEST(UrlSessionAdmissionTest, http2AnswersGetTheRegisteredReasonPhrase) {
  TrustedHttp2Server server;
  UrlSession session;
  const std::vector<std::pair<int, std::string>> cases = {
      {423, "Locked"}, {507, "Insufficient Storage"}, {208, "Already Reported"}, {299, ""}};
  for (const auto& [code, reason] : cases) {
    const auto path = "/status/" + std::to_string(code);
    const auto answer = answerOf(exchange(session, {.url = server.url(path)}));
    EXPECT_EQ(answer.statusCode, code);
    EXPECT_EQ(answer.reason, reason);
  }
}

// A waiting request whose time runs out while the engine is held up elsewhere is never sent,
// even when a connection frees in the same turn.
TEST(UrlSessionAdmissionTest, noRequestStartsAfterItsDeadline) {
  TestServer server;
  HeldAnswers held(server);
  UrlSession session;
  std::promise<void> inCompletion;
  std::promise<void> resume;
  // The first held request's completion keeps the engine thread until the test resumes it.
  session.send({.url = server.url("/held0")},
               [&inCompletion, resumed = resume.get_future().share()](UrlSession::Result) {
                 inCompletion.set_value();
                 resumed.wait();
               });
  std::vector<std::future<UrlSession::Result>> results;
  for (std::size_t i = 1; i < kConnectionsPerHost; ++i) {
    results.push_back(sent(session, {.url = server.url("/held" + std::to_string(i))}));
  }
  ASSERT_TRUE(server.waitForRequests(kConnectionsPerHost, 20s));
  const auto made = std::chrono::steady_clock::now();
  auto waiting = sent(session, {.url = server.url("/waiting"), .timeout = 300ms});
  held.release("/held0");
  inCompletion.get_future().wait();
  // Its connection is free as soon as the engine goes on, and its time is up before that.
  std::this_thread::sleep_until(made + 400ms);
  resume.set_value();

  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(errorOf(waiting.get()).code, UrlSessionError::Code::timedOut);
  auto after = sent(session, {.url = server.url("/after")});
  ASSERT_EQ(after.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(answerOf(after.get()).body, "/after");
  held.releaseAll();
  for (auto& result : results) answerOf(result.get());
  for (const auto& target : targetsOf(server)) EXPECT_NE(target, "/waiting");
}

// Beyond 64 connections in use in all, requests wait in the kit's order and fail at their
// deadline, as they do for one busy host: libcurl's own waiting list is never reached.
TEST(UrlSessionAdmissionTest, theTotalOfConnectionsKeepsOrderAndTimeOuts) {
  // Eleven hosts hold every connection allowed in all: six each, and four on the last.
  std::vector<std::unique_ptr<TestServer>> servers;
  std::vector<std::unique_ptr<HeldAnswers>> gates;
  for (int i = 0; i < 12; ++i) {
    servers.push_back(std::make_unique<TestServer>());
    gates.push_back(std::make_unique<HeldAnswers>(*servers.back()));
  }
  UrlSession session;
  std::vector<std::future<UrlSession::Result>> results;
  std::size_t holding = 0;
  for (std::size_t host = 0; holding < kConnectionsInAll; ++host) {
    for (std::size_t i = 0; i < kConnectionsPerHost && holding < kConnectionsInAll;
         ++i, ++holding) {
      results.push_back(sent(session, {.url = servers[host]->url("/held" + std::to_string(i))}));
    }
    ASSERT_TRUE(servers[host]->waitForRequests(
        std::min(kConnectionsPerHost, kConnectionsInAll - host * kConnectionsPerHost), 20s));
  }
  TestServer& lastHeld = *servers[10];
  TestServer& idle = *servers[11];
  ASSERT_EQ(lastHeld.requests().size(), 4u);

  // Its host has room, but not the total.
  const auto before = std::chrono::steady_clock::now();
  auto timedOut = sent(session, {.url = lastHeld.url("/late"), .timeout = 500ms});
  ASSERT_EQ(timedOut.wait_for(30s), std::future_status::ready);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 500ms);
  EXPECT_EQ(errorOf(timedOut.get()).code, UrlSessionError::Code::timedOut);

  // The first connection freed goes to the older of two waiting requests, the next to the other.
  results.push_back(sent(session, {.url = lastHeld.url("/held-first")}));
  auto second = sent(session, {.url = idle.url("/second")});
  gates[0]->release("/held0");
  ASSERT_TRUE(lastHeld.waitForRequests(5, 20s));
  EXPECT_EQ(targetsOf(lastHeld, 4), std::vector<std::string>{"/held-first"});
  EXPECT_TRUE(idle.requests().empty());
  gates[0]->release("/held1");
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(answerOf(second.get()).body, "/second");

  for (auto& gate : gates) gate->releaseAll();
  for (auto& result : results) {
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    answerOf(result.get());
  }
  for (const auto& target : targetsOf(lastHeld)) EXPECT_NE(target, "/late");
}

// A request that could never be sent fails at once, not once its busy host has room.
TEST(UrlSessionAdmissionTest, aRequestThatCannotBeSentFailsWithoutWaiting) {
  TestServer server;
  HeldAnswers held(server);
  UrlSession session;
  auto results = holdEveryConnection(session, server);
  std::vector<std::future<UrlSession::Result>> invalid;
  for (int i = 0; i < 30; ++i) {
    invalid.push_back(sent(session, {.url = server.url("/bad"), .headers = {{"X-Bad", "a\r\nb"}}}));
  }
  for (auto& result : invalid) {
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(errorOf(result.get()).message, "invalid header \"X-Bad\"");
  }
  held.releaseAll();
  for (auto& result : results) answerOf(result.get());
}

// A request connects to the address its host was mapped to when it was made, the one it waited
// for: a mapping changed while it waits cannot give another address more connections.
TEST(UrlSessionAdmissionTest, aRequestKeepsTheAddressItWaitedFor) {
  SettingsGuard guard;
  TestServer server;
  TestServer other;
  HeldAnswers heldHere(server);
  HeldAnswers heldThere(other);
  UrlSession session;
  auto results = holdEveryConnection(session, server);
  UrlSessionSettings::mapHost("moving.kestrune.test", "127.0.0.1:" + std::to_string(other.port()));
  for (std::size_t i = 0; i < kConnectionsPerHost; ++i) {
    results.push_back(
        sent(session, {.url = "http://moving.kestrune.test/held" + std::to_string(i)}));
  }
  ASSERT_TRUE(other.waitForRequests(kConnectionsPerHost, 20s));
  std::vector<std::future<UrlSession::Result>> waiting;
  for (std::size_t i = 0; i < kConnectionsPerHost; ++i) {
    waiting.push_back(
        sent(session, {.url = "http://moving.kestrune.test/waiting" + std::to_string(i)}));
  }
  // They wait for the other server; the name moves to this one, which is busy.
  UrlSessionSettings::mapHost("moving.kestrune.test", "127.0.0.1:" + std::to_string(server.port()));
  heldThere.releaseAll();
  for (auto& result : waiting) {
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    answerOf(result.get());
  }
  EXPECT_EQ(other.requests().size(), 2 * kConnectionsPerHost);
  heldHere.releaseAll();
  for (auto& result : results) answerOf(result.get());
  EXPECT_LE(server.connectionCount(), kConnectionsPerHost);
}

// A time-out too long to add to the clock means no limit, whether the request waits or not.
TEST(UrlSessionAdmissionTest, aTimeOutTooLongToCountIsNoLimit) {
  TestServer server;
  HeldAnswers held(server);
  UrlSession session;
  const std::vector<std::chrono::milliseconds> timeouts = {
      std::chrono::milliseconds::max(), std::chrono::milliseconds::max() / 1000,
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max())};
  for (const auto timeout : timeouts) {
    EXPECT_EQ(answerOf(exchange(session, {.url = server.url("/direct"), .timeout = timeout})).body,
              "/direct");
  }
  auto results = holdEveryConnection(session, server);
  std::vector<std::future<UrlSession::Result>> waiting;
  for (const auto timeout : timeouts) {
    waiting.push_back(sent(session, {.url = server.url("/waiting"), .timeout = timeout}));
  }
  // Still waiting a while after they were made, then answered.
  for (auto& result : waiting) EXPECT_EQ(result.wait_for(200ms), std::future_status::timeout);
  held.releaseAll();
  for (auto& result : waiting) {
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(answerOf(result.get()).body, "/waiting");
  }
  for (auto& result : results) answerOf(result.get());
}

}  // namespace
}  // namespace kestrune::platform
