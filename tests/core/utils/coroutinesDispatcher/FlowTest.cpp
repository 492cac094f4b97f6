/*
 * Exercises Flow, a cold stream whose body pushes items to a Collector one at a time. Each item
 * goes through onItem with a continuation, and the collector calls that continuation to get the
 * next item. The stream ends once through onEnd, with either a failure or nullptr. The helpers
 * build synchronous flows and record what reaches the end, so operator tables can compare items,
 * failures and completion directly. The dispatcher tests instead launch into a TaskScope and turn
 * the main run loop until the expected end arrives. The Suspend tests check the one-shot
 * counterpart, where only the first resume or failure counts.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/MainRunLoop.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/utils/coroutinesDispatcher/Flow.h"
#include "core/utils/coroutinesDispatcher/IosDispatchers.h"

using kestrune::CoroutinesDispatcher;
using kestrune::Dispatcher;
using kestrune::Flow;
using kestrune::Suspend;
using kestrune::TaskScope;
using kestrune::platform::MainRunLoop;
using namespace std::chrono_literals;

namespace {

// Emits the given items one at a time, then fails when failure is set.
Flow<int> items(std::vector<int> values, const char* failure = nullptr, int* runs = nullptr) {
  // The body runs anew for each collect; runs counts those starts, which is how the cold-flow test
  // sees two runs for two collects.
  return Flow<int>([values, failure, runs](Flow<int>::Collector down) {
    if (runs) ++*runs;
    // The local shared_ptr is dropped when the body returns; if a collector called next later,
    // only the continuation would keep the emitter alive.
    auto emit = std::make_shared<std::function<void(std::size_t)>>();
    // The pending continuation owns the emitter; the emitter only watches itself.
    *emit = [values, failure, down, self = std::weak_ptr(emit)](std::size_t index) {
      if (index == values.size()) {
        // Throwing from the body instead of calling onEnd: the failure-after-first-item row shows
        // it reaching the collector's onEnd as the failure, with no completion.
        if (failure) throw std::runtime_error(failure);
        down.onEnd(nullptr);
        return;
      }
      down.onItem(values[index], [emit = self.lock(), index] { (*emit)(index + 1); });
    };
    (*emit)(0);
  });
}

// Rethrows the stored failure to read its what(); every failure these tests raise derives from
// std::exception.
std::string messageOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
}

struct Outcome {
  std::vector<int> items;
  std::vector<std::string> failures;
  bool completed = false;
};

// Every helper flow here runs synchronously, so collect returns after the end has been recorded
// and the Outcome is complete; next is called at once to keep the emitter going.
Outcome collectNow(const Flow<int>& flow) {
  Outcome out;
  flow.collect({[&](int item, Flow<int>::Next next) {
                  out.items.push_back(item);
                  next();
                },
                [&](std::exception_ptr failure) {
                  if (failure) {
                    out.failures.push_back(messageOf(failure));
                  } else {
                    out.completed = true;
                  }
                }});
  return out;
}

}  // namespace

TEST(FlowTest, isColdAndRunsAnewOnEveryCollect) {
  int runs = 0;
  auto flow = items({1, 2}, nullptr, &runs);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(collectNow(flow).items, (std::vector<int>{1, 2}));
  EXPECT_EQ(collectNow(flow).items, (std::vector<int>{1, 2}));
  EXPECT_EQ(runs, 2);
}

TEST(FlowTest, operatorsKeepOrderAndEndOnce) {
  struct Row {
    const char* name;
    Flow<int> flow;
    std::vector<int> items;
    std::vector<std::string> failures;
    bool completed;
  };
  // Value 2 yields a flow that emits nothing and fails, so the concat row sees 10 and 11 from
  // value 1, then the inner failure, and value 3 never runs.
  auto failingInner = [](int v) {
    return v == 2 ? items({}, "inner") : items({v * 10, v * 10 + 1});
  };
  const std::vector<Row> rows = {
      {"empty", items({}), {}, {}, true},
      {"map", items({1, 2}).map([](int v) { return v + 1; }), {2, 3}, {}, true},
      {"failure after first item", items({1}, "late"), {1}, {"late"}, false},
      {"map throws",
       items({1, 2}).map([](int v) {
         if (v == 2) throw std::runtime_error("map");
         return v;
       }),
       {1},
       {"map"},
       false},
      {"flatMapConcat runs each inner to its end",
       items({1, 2}).flatMapConcat([](int v) {
         return items({v * 10, v * 10 + 1});
       }),
       {10, 11, 20, 21},
       {},
       true},
      {"flatMapConcat inner failure stops the outer",
       items({1, 2, 3}).flatMapConcat(failingInner),
       {10, 11},
       {"inner"},
       false},
      {"catchError completes after an upstream failure",
       items({1}, "up").catchError([](std::exception_ptr) {}),
       {1},
       {},
       true},
      {"catchError handler that throws ends with its failure",
       items({}, "up").catchError([](std::exception_ptr) { throw std::runtime_error("handler"); }),
       {},
       {"handler"},
       false},
  };
  // Each row checks that items keep their order and that the flow ends exactly once, either
  // completed or with one failure, never both.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto out = collectNow(row.flow);
    EXPECT_EQ(out.items, row.items);
    EXPECT_EQ(out.failures, row.failures);
    EXPECT_EQ(out.completed, row.completed);
  }
}

TEST(FlowTest, catchSeesNoFailureRaisedDownstreamOfIt) {
  int caught = 0;
  // onEach sits below catchError, so its throw on item 1 bypasses the handler; the item never
  // reaches the collector because onEach failed before passing it on.
  auto flow =
      items({1, 2}).catchError([&](std::exception_ptr) { ++caught; }).onEach([](const int& v) {
        if (v == 1) throw std::runtime_error("downstream");
      });
  auto out = collectNow(flow);
  EXPECT_EQ(caught, 0);
  EXPECT_TRUE(out.items.empty());
  EXPECT_EQ(out.failures, (std::vector<std::string>{"downstream"}));
}

TEST(FlowTest, flowOnRunsUpstreamOnItsDispatcherAndDeliversOnTheCollectors) {
  auto& dispatchers = CoroutinesDispatcher::instance();
  std::vector<Dispatcher*> bodySeen, itemSeen;
  std::vector<int> got;
  bool failed = false;
  // The body emits 1, its continuation emits 2, and the continuation after 2 throws, so body code
  // runs twice on the upstream side: once at start and once in the first continuation.
  auto upstream = Flow<int>([&](Flow<int>::Collector down) {
    bodySeen.push_back(Dispatcher::current());
    down.onItem(1, [&, down] {
      bodySeen.push_back(Dispatcher::current());
      down.onItem(2, [down] { throw std::runtime_error("after two"); });
    });
  });
  // flowOn moves only what is above it to the looper dispatcher; catchError and onEach below it
  // run on the scope's main dispatcher, giving three records there: two items and the handler.
  std::string failure;
  upstream.flowOn(dispatchers.looperDispatcher)
      .catchError([&](std::exception_ptr e) {
        itemSeen.push_back(Dispatcher::current());
        failure = messageOf(e);
        failed = true;
      })
      .onEach([&](const int& v) {
        itemSeen.push_back(Dispatcher::current());
        got.push_back(v);
      })
      .launchIn(TaskScope(dispatchers.mainDispatcher));
  EXPECT_TRUE(got.empty());  // nothing runs before the loop turns
  // runUntil turns the main run loop until the handler has run or five seconds pass; both
  // dispatchers need the loop to turn.
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return failed; }, 5s));
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  EXPECT_EQ(failure, "after two");
  for (auto* seen : bodySeen) EXPECT_EQ(seen, &dispatchers.looperDispatcher);
  for (auto* seen : itemSeen) EXPECT_EQ(seen, &dispatchers.mainDispatcher);
  EXPECT_EQ(bodySeen.size(), 2U);
  EXPECT_EQ(itemSeen.size(), 3U);
}

TEST(FlowTest, launchInHandsAFailureThatReachesTheEndToTheScope) {
  auto& dispatchers = CoroutinesDispatcher::instance();
  std::vector<std::string> handled;
  items({1})
      .onEach([](const int&) { throw std::runtime_error("success step"); })
      .launchIn(TaskScope(dispatchers.mainDispatcher,
                          [&](std::exception_ptr e) { handled.push_back(messageOf(e)); }));
  MainRunLoop::main().runUntil([&] { return !handled.empty(); }, 5s);
  // Turns the loop a little longer after the first failure, so that a second delivery to the scope
  // handler would show up in handled.
  MainRunLoop::main().runUntil([] { return false; }, 20ms);
  EXPECT_EQ(handled, (std::vector<std::string>{"success step"}));
}

TEST(SuspendTest, composesAndFailsOnce) {
  struct Row {
    const char* name;
    Suspend<int> operation;
    std::string expected;
  };
  auto boom = [](int) -> int { throw std::runtime_error("then"); };
  const std::vector<Row> rows = {
      {"value", Suspend<int>::value(4), "4"},
      {"then", Suspend<int>::value(4).then([](int v) { return v * 2; }), "8"},
      {"flatThen",
       Suspend<int>::value(4).flatThen([](int v) { return Suspend<int>::value(v + 1); }), "5"},
      {"throw in then", Suspend<int>::value(4).then(boom), "failed: then"},
      {"throw in start", Suspend<int>([](auto, auto) { throw std::runtime_error("start"); }),
       "failed: start"},
      {"failure skips then",
       Suspend<int>::failure(std::make_exception_ptr(std::runtime_error("first"))).then(boom),
       "failed: first"},
      {"second completion ignored", Suspend<int>([](auto resume, auto fail) {
         resume(1);
         fail(std::make_exception_ptr(std::runtime_error("late")));
         resume(2);
       }),
       "1"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> outcomes;
    row.operation.start(
        [&](int v) { outcomes.push_back(std::to_string(v)); },
        [&](std::exception_ptr e) { outcomes.push_back("failed: " + messageOf(e)); });
    EXPECT_EQ(outcomes, (std::vector<std::string>{row.expected})) << row.name;
  }
}

TEST(SuspendTest, resumeOnCallerComesBackFromAnotherThreadToTheStartingDispatcher) {
  auto& looper = CoroutinesDispatcher::instance().looperDispatcher;
  // Resumes from a detached thread that belongs to no dispatcher; resumeOnCaller must carry the
  // value back to the dispatcher that was current at start.
  auto fromEngine = Suspend<int>([](Suspend<int>::Resume resume, Suspend<int>::Fail) {
    std::thread([resume] { resume(7); }).detach();
  });
  Dispatcher* resumedOn = nullptr;
  int value = 0;
  // Starting inside a looper task makes the looper the current dispatcher when resumeOnCaller
  // starts.
  looper.dispatch([&] {
    kestrune::resumeOnCaller(fromEngine)
        .start(
            [&](int v) {
              resumedOn = Dispatcher::current();
              value = v;
            },
            [](std::exception_ptr) {});
  });
  ASSERT_TRUE(MainRunLoop::main().runUntil([&] { return value != 0; }, 5s));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(resumedOn, &looper);
}
