/*
 * Checks where each shared dispatcher runs its work: main and looper run on the main run loop's
 * thread, and default runs on worker threads of the global queue. The main-thread tests are
 * parameterised over both dispatchers by name, and they turn the loop with runUntil so queued work
 * can run. The last pair of tests starts a helper in a fresh child process and checks that exiting
 * with work still queued or running does not hang.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/MainRunLoop.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "core/utils/coroutinesDispatcher/IosDispatchers.h"
#include "platform/threads/GlobalQueue.h"
#include "support/SelfProcess.h"

using kestrune::CoroutinesDispatcher;
using kestrune::Dispatcher;
using kestrune::platform::MainRunLoop;
using namespace std::chrono_literals;

namespace {

// The two dispatchers that run on the main thread, by name.
Dispatcher& pick(const std::string& name) {
  auto& dispatchers = CoroutinesDispatcher::instance();
  return name == "main" ? dispatchers.mainDispatcher : dispatchers.looperDispatcher;
}

class MainThreadDispatcherTest : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(MainThreadDispatcherTest, postsFromLoopThreadAndRunsLaterOnIt) {
  Dispatcher& dispatcher = pick(GetParam());
  auto& loop = MainRunLoop::main();
  bool returned = false;
  bool ran = false;
  Dispatcher* seen = nullptr;
  // Dispatching from a block already on the loop thread queues the task instead of running it
  // inline, so returned is already set when the task starts.
  loop.performBlock([&] {
    dispatcher.dispatch([&] {
      EXPECT_TRUE(returned);
      EXPECT_TRUE(loop.isLoopThread());
      seen = Dispatcher::current();
      ran = true;
    });
    returned = true;
  });
  ASSERT_TRUE(loop.runUntil([&] { return ran; }, 5s));
  EXPECT_EQ(seen, &dispatcher);
  // Dispatcher::current is set only while a dispatched task runs, and is null again on the test
  // thread afterwards.
  EXPECT_EQ(Dispatcher::current(), nullptr);
}

TEST_P(MainThreadDispatcherTest, taskFromAnotherThreadRunsOnLoopThread) {
  Dispatcher& dispatcher = pick(GetParam());
  std::atomic<bool> ran{false};
  // The thread is joined before the loop turns, so the task can only run once runUntil drives the
  // loop.
  std::thread([&] {
    dispatcher.dispatch([&] { ran = MainRunLoop::main().isLoopThread(); });
  }).join();
  EXPECT_TRUE(MainRunLoop::main().runUntil([&] { return ran.load(); }, 5s));
}

INSTANTIATE_TEST_SUITE_P(Dispatchers, MainThreadDispatcherTest, ::testing::Values("main", "looper"),
                         [](const auto& info) { return info.param; });

TEST(DefaultDispatcherTest, runsOnPoolThreads) {
  struct Counts {
    std::atomic<int> onPool{0};
    std::atomic<int> ran{0};
  };
  // Shared with the tasks: the last one still notifies after the test may have returned.
  auto counts = std::make_shared<Counts>();
  for (int i = 0; i < 4; ++i) {
    CoroutinesDispatcher::instance().defaultDispatcher.dispatch([counts] {
      if (kestrune::platform::GlobalQueue::isWorkerThread()) ++counts->onPool;
      ++counts->ran;
      counts->ran.notify_all();
    });
  }
  // Waits on the atomic counter itself, rechecking after each wake, until all four tasks have run.
  for (int seen = counts->ran.load(); seen < 4; seen = counts->ran.load()) counts->ran.wait(seen);
  EXPECT_EQ(counts->onPool.load(), 4);
}

TEST(DispatchersTest, oneObjectPerProcess) {
  EXPECT_EQ(&CoroutinesDispatcher::instance(), &CoroutinesDispatcher::instance());
  EXPECT_EQ(&CoroutinesDispatcher::instance().looperDispatcher,
            &kestrune::NSLooperDispatcher::instance());
}

// Run in a fresh process of its own: leaves main with work queued and running everywhere.
TEST(DispatchersTest, leaveMainWithWorkInFlightHelper) {
  if (!std::getenv("KESTRUNE_LEAVE_MAIN_HELPER")) GTEST_SKIP() << "only run as a child";
  auto& dispatchers = CoroutinesDispatcher::instance();
  std::atomic<bool> started{false};
  // Work that never ends: the process must leave without waiting for it.
  dispatchers.defaultDispatcher.dispatch([&] {
    started = true;
    started.notify_all();
    std::promise<void>().get_future().wait();
  });
  for (int i = 0; i < 20; ++i) dispatchers.defaultDispatcher.dispatch([] {});
  dispatchers.looperDispatcher.dispatch([] {});
  dispatchers.mainDispatcher.dispatch([] {});
  // Waits until the blocking task has begun, so the exit happens while a worker is busy with it.
  started.wait(false);
  std::exit(0);
}

TEST(DispatchersTest, processLeavingMainWithWorkInFlightExitsPromptly) {
  // Starts this test binary again running only the helper, with the variable that stops the helper
  // from skipping.
  const pid_t child = kestrune::test::spawnSelf("DispatchersTest.leaveMainWithWorkInFlightHelper",
                                                {"KESTRUNE_LEAVE_MAIN_HELPER=1"});
  // Tens of seconds for what takes milliseconds: only a process that cannot leave reaches it.
  EXPECT_EQ(kestrune::test::waitForExit(child, 60s), 0);
}
