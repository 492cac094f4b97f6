/*
 * Tests the request executer, which runs either a Flow stream or a Suspend call and hands each
 * item, success or failure to host callbacks. Fake streams and calls show three things: nothing
 * runs before the main run loop turns, the stream body runs on the looper dispatcher, and every
 * callback runs as a main-dispatcher task on the loop's thread. Outcome records each delivery
 * together with where it ran, and settle() drains the loop until a pass runs nothing. A fixture
 * with a test server then sends real requests to check HTTP errors, dropped connections and
 * executions that finish out of order.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/MainRunLoop.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/data/remote/rest/GenericError.h"
#include "core/data/remote/rest/HttpError.h"
#include "core/data/remote/rest/RequestExecuter.h"
#include "core/data/remote/rest/client/RestClientImpl.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/data/remote/rest/response/wrappers/ResponsePayload.h"
#include "core/utils/logger/LoggerImpl.h"
#include "support/LoopThreadProbe.h"
#include "support/TestServer.h"

namespace kestrune {
namespace {

using platform::MainRunLoop;
using test::CallSite;
using test::ScriptedResponse;
using test::TestServer;
using namespace std::chrono_literals;

// Shortcuts to the shared singleton's two dispatchers; recorded call sites are compared with them
// by address.
Dispatcher& mainDispatcher() { return CoroutinesDispatcher::instance().mainDispatcher; }
Dispatcher& looperDispatcher() { return CoroutinesDispatcher::instance().looperDispatcher; }

// What one execution delivered, and where.
template <class T>
struct Outcome {
  std::vector<T> successes;
  std::vector<RestClientExceptionPtr> failures;
  std::vector<CallSite> sites;

  // The returned lambdas capture this, so the Outcome must outlive every execution that holds
  // them.
  auto onSuccess() {
    return [this](T item) {
      sites.push_back(CallSite::here());
      successes.push_back(std::move(item));
    };
  }
  // Records the error pointer itself, so a test can compare it by identity with the error that was
  // produced.
  RequestExecuter::OnFailure onFailure() {
    return [this](RestClientExceptionPtr error) {
      sites.push_back(CallSite::here());
      failures.push_back(std::move(error));
    };
  }
  // Each callback adds exactly one entry to one of the two vectors, so this sum is the number of
  // deliveries.
  std::size_t calls() const { return successes.size() + failures.size(); }
  // Every callback ran on this (the loop's) thread as a main-queue task.
  void expectDeliveredOnMainThread() const {
    for (const auto& site : sites) {
      EXPECT_EQ(site.thread, std::this_thread::get_id());
      EXPECT_TRUE(site.onLoopThread);
      EXPECT_EQ(site.dispatcher, &mainDispatcher());
    }
  }
};

// Runs the loop until nothing is queued on it: every step of these executions runs there, so an
// idle loop means they have delivered all they ever will.
void settle() {
  // drain returns how many tasks ran; tasks queued by those tasks need another pass, so this loops
  // until a pass runs none.
  while (MainRunLoop::main().drain() > 0) {
  }
}

// A stream that records where its body ran, emits the items and then ends, with a failure when
// one is given.
Flow<int> recordingStream(std::vector<int> items, std::vector<CallSite>& bodySites,
                          const char* failure = nullptr) {
  // The producer captures bodySites by reference, so that vector must outlive the collection.
  return Flow<int>([items, &bodySites, failure](Flow<int>::Collector down) {
    // The step is owned by a shared_ptr and holds only a weak_ptr to itself, which avoids a cycle;
    // each continuation locks it, keeping the step alive until the next index runs.
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    *step = [items, &bodySites, failure, down, self = std::weak_ptr(step)](std::size_t index) {
      bodySites.push_back(CallSite::here());
      // After the last item the body throws if a failure text was given, and otherwise ends with
      // no error.
      if (index == items.size()) {
        if (failure) throw std::runtime_error(failure);
        down.onEnd(nullptr);
        return;
      }
      // The next item is emitted only when the consumer calls the continuation, so a consumer that
      // never calls it stops the stream.
      down.onItem(items[index], [next = self.lock(), index] { (*next)(index + 1); });
    };
    (*step)(0);
  });
}

TEST(RequestExecuterStreamTest, itemsAndFailuresReachTheCallbacksOnTheMainThread) {
  struct Row {
    const char* name;
    std::vector<int> items;
    const char* failure;
    std::vector<int> expectedItems;
    std::vector<std::string> expectedFailures;
  };
  // The rows cover no items, two items, and a thrown failure after one item; expected failure
  // texts match the runtime_error message.
  const std::vector<Row> rows = {
      {"no item calls nothing", {}, nullptr, {}, {}},
      {"two items in order", {1, 2}, nullptr, {1, 2}, {}},
      {"failure after the first item", {1}, "broken", {1}, {"broken"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome<int> outcome;
    std::vector<CallSite> bodySites;
    RequestExecuter::instance().execute(recordingStream(row.items, bodySites, row.failure),
                                        outcome.onSuccess(), outcome.onFailure());
    // execute has only queued work, so no callback has run yet.
    EXPECT_EQ(outcome.calls(), 0U);
    EXPECT_TRUE(bodySites.empty());  // nothing runs before the loop turns
    settle();
    EXPECT_EQ(outcome.successes, row.expectedItems);
    std::vector<std::string> failures;
    for (const auto& error : outcome.failures) {
      // A std::runtime_error thrown in the body reaches onFailure wrapped as a GenericError with
      // the same text.
      EXPECT_NE(dynamic_cast<const GenericError*>(error.get()), nullptr);
      failures.push_back(error->messageText());
    }
    EXPECT_EQ(failures, row.expectedFailures);
    outcome.expectDeliveredOnMainThread();
    ASSERT_FALSE(bodySites.empty());
    // The body runs on the looper dispatcher while the callbacks run on the main dispatcher,
    // although both use the loop's thread.
    for (const auto& site : bodySites) EXPECT_EQ(site.dispatcher, &looperDispatcher());
  }
}

TEST(RequestExecuterStreamTest, onSuccessThatThrowsReachesOnFailureOnceInALaterTask) {
  Outcome<int> outcome;
  std::vector<CallSite> bodySites;
  int successCalls = 0;
  RequestExecuter::instance().execute(
      recordingStream({1, 2}, bodySites),
      [&](int) {
        ++successCalls;
        outcome.sites.push_back(CallSite::here());
        throw std::runtime_error("host callback failed");
      },
      outcome.onFailure());
  // settle follows the wait, so any second delivery that was still queued would also be counted.
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return !outcome.failures.empty(); }, 60s));
  settle();
  EXPECT_EQ(successCalls, 1);  // the second item is never delivered
  ASSERT_EQ(outcome.failures.size(), 1U);
  EXPECT_EQ(outcome.failures[0]->messageText(), "host callback failed");
  outcome.expectDeliveredOnMainThread();
}

TEST(RequestExecuterStreamTest, executeOnTheLoopThreadReturnsBeforeAnyCallback) {
  Outcome<int> outcome;
  std::vector<CallSite> bodySites;
  bool returned = false;
  // Starts at a value that no real count here can reach, so an unset value would show.
  std::size_t callsAtReturn = 99;
  // execute is called from inside a main-dispatcher task, where inline delivery would be possible;
  // the checks below show it still defers.
  mainDispatcher().dispatch([&] {
    RequestExecuter::instance().execute(Flow<int>::just(5), outcome.onSuccess(),
                                        outcome.onFailure());
    callsAtReturn = outcome.calls();
    returned = true;
  });
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return outcome.calls() == 1; }, 5s));
  EXPECT_TRUE(returned);
  EXPECT_EQ(callsAtReturn, 0U);
  EXPECT_EQ(outcome.successes, std::vector<int>{5});
}

TEST(RequestExecuterCallTest, outcomesOfTheCallReachTheRightCallbackOnTheMainThread) {
  using R = Response<std::string>;
  // The failure row expects this error's message text to reach onFailure unchanged.
  auto httpError = std::make_shared<HttpError>("GET u 401 no",
                                               OrderedMap<std::string, std::string>{}, "GET", 401);
  struct Row {
    const char* name;
    Suspend<R> call;
    bool throwInSuccess;
    std::vector<std::string> successes;
    std::vector<std::string> failures;
  };
  const std::vector<Row> rows = {
      {"success",
       Suspend<R>::value(R(R::Success{200, {}, {}, std::string("x")})),
       false,
       {"x"},
       {}},
      {"failure passes its error unchanged",
       Suspend<R>::value(R(ResponseFailure(httpError))),
       false,
       {},
       {"GET u 401 no"}},
      {"call that throws",
       Suspend<R>([](auto, auto) { throw std::runtime_error("no answer"); }),
       false,
       {},
       {"no answer"}},
      {"onSuccess that throws",
       Suspend<R>::value(R(R::Success{200, {}, {}, std::string("y")})),
       true,
       {"y"},
       {"thrown by host"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome<std::string> outcome;
    RequestExecuter::instance().execute(
        row.call,
        [&, throwInSuccess = row.throwInSuccess](R::Success success) {
          outcome.onSuccess()(success.data.value_or("null"));
          if (throwInSuccess) throw std::runtime_error("thrown by host");
        },
        outcome.onFailure());
    EXPECT_EQ(outcome.calls(), 0U);
    settle();
    EXPECT_EQ(outcome.successes, row.successes);
    std::vector<std::string> failures;
    for (const auto& error : outcome.failures) failures.push_back(error->messageText());
    EXPECT_EQ(failures, row.failures);
    outcome.expectDeliveredOnMainThread();
  }
}

TEST(RequestExecuterCallTest, failureOfTheCallKeepsTheVeryTransportError) {
  using R = Response<std::string>;
  auto httpError =
      std::make_shared<HttpError>("m", OrderedMap<std::string, std::string>{}, "GET", 404);
  Outcome<std::string> outcome;
  RequestExecuter::instance().execute(
      Suspend<R>::value(R(ResponseFailure(httpError))),
      [&](R::Success success) { outcome.onSuccess()(success.data.value_or("")); },
      outcome.onFailure());
  settle();
  ASSERT_EQ(outcome.failures.size(), 1U);
  // Pointer equality: the executer passes on the same shared error object, neither copied nor
  // wrapped again.
  EXPECT_EQ(outcome.failures[0], httpError);
}

// Real exchanges: the request runs on the main run loop, its I/O on the engine thread.
class RequestExecuterHttpTest : public ::testing::Test {
 protected:
  // The REST client is built at the first request and reused; createClient is still called for
  // each request.
  std::shared_ptr<const InterfaceClient> client() {
    if (!rest_) {
      rest_ = std::make_shared<RestClientImpl>(
          iOSHttpClientEngine(), "Test / 1(1); (Apple; x; y z)", PlatformType::IOS,
          std::make_shared<LoggerImpl>("Mirelta SDK: ", false));
    }
    return rest_->createClient();
  }
  Flow<ResponsePayload> streamGet(const std::string& url) {
    // The stream form emits raw payloads; the call form below decodes into a Response that holds
    // either success or failure.
    return client()->request<Flow<ResponsePayload>>({.method = "GET", .url = url});
  }
  Suspend<Response<std::string>> callGet(const std::string& url) {
    return client()->suspendRequest<Response<std::string>>({.method = "GET", .url = url});
  }

  TestServer server_;
  std::shared_ptr<RestClientImpl> rest_;
};

TEST_F(RequestExecuterHttpTest, unauthorizedAnswerIsAnHttpErrorInBothForms) {
  server_.answer({.status = 401, .reason = "Unauthorized", .body = "no"});
  Outcome<ResponsePayload> streamOutcome;
  Outcome<std::string> callOutcome;
  RequestExecuter::instance().execute(streamGet(server_.url("/s")), streamOutcome.onSuccess(),
                                      streamOutcome.onFailure());
  RequestExecuter::instance().execute(
      callGet(server_.url("/c")),
      [&](Response<std::string>::Success s) { callOutcome.onSuccess()(s.data.value_or("")); },
      callOutcome.onFailure());
  ASSERT_TRUE(MainRunLoop::main().runUntil(
      [&] { return streamOutcome.calls() == 1 && callOutcome.calls() == 1; }, 10s));
  // Both forms turn the 401 into the same kind of HttpError, carrying the status and method.
  for (const auto* failures : {&streamOutcome.failures, &callOutcome.failures}) {
    ASSERT_EQ(failures->size(), 1U);
    const auto* error = dynamic_cast<const HttpError*>(failures->front().get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->statusCode(), 401);
    EXPECT_EQ(error->httpMethod(), "GET");
  }
  streamOutcome.expectDeliveredOnMainThread();
  callOutcome.expectDeliveredOnMainThread();
}

TEST_F(RequestExecuterHttpTest, callWithoutAnAnswerIsAGenericError) {
  // The server closes the connection without answering, so the request fails below the HTTP level.
  server_.answer({.dropConnection = true});
  Outcome<std::string> outcome;
  RequestExecuter::instance().execute(
      callGet(server_.url("/gone")),
      [&](Response<std::string>::Success s) { outcome.onSuccess()(s.data.value_or("")); },
      outcome.onFailure());
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return outcome.calls() == 1; }, 10s));
  ASSERT_EQ(outcome.failures.size(), 1U);
  const auto* error = dynamic_cast<const GenericError*>(outcome.failures[0].get());
  ASSERT_NE(error, nullptr);
  // rfind from position 0 matches only at the start, which makes this a prefix check.
  EXPECT_EQ(error->messageText().rfind("Exception in http request: ", 0), 0U)
      << error->messageText();
  outcome.expectDeliveredOnMainThread();
}

TEST_F(RequestExecuterHttpTest, executionsCompleteInEitherOrder) {
  // The server holds the slow answer until the fast one has reached the host.
  auto fastDelivered = std::make_shared<std::promise<void>>();
  server_.setHandler(
      [delivered = fastDelivered->get_future().share()](const test::RecordedRequest& request) {
        if (request.target == "/slow") delivered.wait_for(30s);
        return ScriptedResponse{.body = request.target};
      });
  std::vector<std::string> order;
  auto record = [&](ResponsePayload payload) {
    order.push_back(payload.data());
    // Setting the promise releases the slow answer only after the fast payload has reached the
    // host callback, which fixes the expected order.
    if (payload.data() == "/fast") fastDelivered->set_value();
  };
  auto fail = [](RestClientExceptionPtr error) { ADD_FAILURE() << error->messageText(); };
  // Started first, so receiving /fast before it shows that the two executions run side by side and
  // not one after the other.
  RequestExecuter::instance().execute(streamGet(server_.url("/slow")), record, fail);
  RequestExecuter::instance().execute(streamGet(server_.url("/fast")), record, fail);
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return order.size() == 2; }, 10s));
  EXPECT_EQ(order, (std::vector<std::string>{"/fast", "/slow"}));
}

}  // namespace
}  // namespace kestrune
