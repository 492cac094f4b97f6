#include <gtest/gtest.h>
#include <kestrune/platform/MainRunLoop.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threads/GlobalQueue.h"
#include "support/Sanitizers.h"
#include "support/SelfProcess.h"

using kestrune::platform::GlobalQueue;
using kestrune::platform::MainRunLoop;
using namespace std::chrono_literals;

TEST(MainRunLoopTest, taskPostedFromLoopThreadRunsOnLaterTurnOnThatThread) {
  auto& loop = MainRunLoop::main();
  std::vector<int> order;
  std::thread::id innerThread;
  bool done = false;
  loop.performBlock([&] {
    order.push_back(1);
    loop.postToMainQueue([&] {
      innerThread = std::this_thread::get_id();
      EXPECT_TRUE(loop.isLoopThread());
      order.push_back(3);
      done = true;
    });
    order.push_back(2);  // the posted task has not run inline
  });
  ASSERT_TRUE(loop.runUntil([&] { return done; }, 5s));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(innerThread, std::this_thread::get_id());
  EXPECT_FALSE(loop.isLoopThread());
}

TEST(MainRunLoopTest, eachQueueKeepsItsOrderAcrossThreads) {
  auto& loop = MainRunLoop::main();
  std::vector<int> mainOrder, blockOrder;
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) {
      loop.postToMainQueue([&, i] { mainOrder.push_back(i); });
      loop.performBlock([&, i] { blockOrder.push_back(i); });
    }
  });
  producer.join();
  ASSERT_TRUE(
      loop.runUntil([&] { return mainOrder.size() == 100 && blockOrder.size() == 100; }, 5s));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(mainOrder[i], i);
    EXPECT_EQ(blockOrder[i], i);
  }
}

TEST(MainRunLoopTest, runUntilGivesUpAfterTimeout) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(MainRunLoop::main().runUntil([] { return false; }, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(MainRunLoopTest, runUntilReturnsAtItsDeadlineWhileTasksKeepArriving) {
  auto& loop = MainRunLoop::main();
  // A chain of tasks that re-posts itself until told to stop (or for far longer than the time-out).
  bool keepGoing = true;
  bool chainEnded = false;
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  std::function<void()> chain = [&] {
    if (keepGoing && std::chrono::steady_clock::now() < giveUp) {
      loop.performBlock(chain);
    } else {
      chainEnded = true;
    }
  };
  loop.performBlock(chain);
  EXPECT_FALSE(loop.runUntil([] { return false; }, 50ms));
  EXPECT_FALSE(chainEnded);
  keepGoing = false;
  ASSERT_TRUE(loop.runUntil([&] { return chainEnded; }, 10s));
}

TEST(MainRunLoopTest, neitherQueueStarvesTheOther) {
  auto& loop = MainRunLoop::main();
  using Post = void (MainRunLoop::*)(MainRunLoop::Task);
  struct Case {
    Post busy;
    Post single;
  };
  for (const auto& c : {Case{&MainRunLoop::postToMainQueue, &MainRunLoop::performBlock},
                        Case{&MainRunLoop::performBlock, &MainRunLoop::postToMainQueue}}) {
    // One queue keeps getting new tasks until the other queue's task has run.
    bool singleRan = false;
    bool busyEnded = false;
    int busyRuns = 0;
    std::function<void()> busy = [&] {
      if (!singleRan && ++busyRuns < 100000) {
        (loop.*c.busy)(busy);
      } else {
        busyEnded = true;
      }
    };
    (loop.*c.busy)(busy);
    (loop.*c.single)([&] { singleRan = true; });
    ASSERT_TRUE(loop.runUntil([&] { return singleRan && busyEnded; }, 10s));
    EXPECT_LT(busyRuns, 10);
  }
}

TEST(MainRunLoopTest, stopEndsRunFromAnotherThread) {
  auto& loop = MainRunLoop::main();
  std::atomic<int> ran{0};
  loop.performBlock([&] { ++ran; });
  std::thread stopper([&] {
    while (ran.load() == 0) std::this_thread::sleep_for(1ms);
    loop.stop();
  });
  loop.run();
  stopper.join();
  EXPECT_EQ(ran.load(), 1);
}

TEST(MainRunLoopTest, descriptorSignalsWaitingTasksAndDrainRunsThem) {
  auto& loop = MainRunLoop::main();
  pollfd fd{loop.fileDescriptor(), POLLIN, 0};
  loop.drain();
  EXPECT_EQ(::poll(&fd, 1, 0), 0);

  int ran = 0;
  std::thread poster([&] { loop.postToMainQueue([&] { ++ran; }); });
  poster.join();
  EXPECT_EQ(::poll(&fd, 1, 1000), 1);
  // A task posted while draining waits for the next drain, with the descriptor readable again.
  loop.performBlock([&] {
    ++ran;
    loop.performBlock([&] { ++ran; });
  });
  EXPECT_EQ(loop.drain(), 2U);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(::poll(&fd, 1, 0), 1);
  EXPECT_EQ(loop.drain(), 1U);
  EXPECT_EQ(ran, 3);
}

TEST(MainRunLoopTest, drainKeepsTasksAfterOneThatThrows) {
  auto& loop = MainRunLoop::main();
  int ran = 0;
  loop.performBlock([] { throw std::runtime_error("boom"); });
  loop.performBlock([&] { ++ran; });
  EXPECT_THROW(loop.drain(), std::runtime_error);
  EXPECT_EQ(loop.drain(), 1U);
  EXPECT_EQ(ran, 1);
}

// A host's failure thrown by a task leaves run() and runUntil() too; the loop serves the rest
// later.
TEST(MainRunLoopTest, aTaskThatThrowsLeavesRunAndRunUntilWithTheRestQueued) {
  auto& loop = MainRunLoop::main();
  const std::function<void()> serve[] = {
      [&] { loop.run(); },
      [&] { loop.runUntil([] { return false; }, std::chrono::seconds(30)); },
  };
  for (const auto& call : serve) {
    int ran = 0;
    loop.postToMainQueue([] { throw std::runtime_error("boom"); });
    loop.postToMainQueue([&] { ++ran; });
    EXPECT_THROW(call(), std::runtime_error);
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(loop.isLoopThread());
    EXPECT_TRUE(loop.runUntil([&] { return ran == 1; }, std::chrono::seconds(30)));
  }
}

TEST(GlobalQueueTest, tasksRunOnPoolThreadsNeverInline) {
  struct Counts {
    std::atomic<int> onWorkers{0};
    std::atomic<int> done{0};
  };
  // Shared with the tasks: the last one still notifies after the test may have returned.
  auto counts = std::make_shared<Counts>();
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 8; ++i) {
    GlobalQueue::shared().post([counts, caller] {
      if (GlobalQueue::isWorkerThread() && std::this_thread::get_id() != caller) {
        ++counts->onWorkers;
      }
      ++counts->done;
      counts->done.notify_all();
    });
  }
  for (int seen = counts->done.load(); seen < 8; seen = counts->done.load()) {
    counts->done.wait(seen);
  }
  EXPECT_EQ(counts->onWorkers.load(), 8);
  EXPECT_FALSE(GlobalQueue::isWorkerThread());
}

// Workers start as tasks need them, yet tasks still run side by side: two that each wait for the
// other both finish. (Bounded only so that a pool of one fails rather than hangs.)
TEST(GlobalQueueTest, tasksThatWaitForEachOtherRunSideBySide) {
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int met = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  for (int i = 0; i < 2; ++i) {
    GlobalQueue::shared().post([meeting] {
      std::unique_lock lock(meeting->mutex);
      ++meeting->arrived;
      meeting->changed.notify_all();
      if (meeting->changed.wait_for(lock, 60s, [&] { return meeting->arrived == 2; })) {
        ++meeting->met;
        meeting->changed.notify_all();
      }
    });
  }
  std::unique_lock lock(meeting->mutex);
  EXPECT_TRUE(meeting->changed.wait_for(lock, 120s, [&] { return meeting->met == 2; }));
}

// Work queued or running in the pool at a fork is the parent's; the child's own gets a pool of its
// own.
TEST(GlobalQueueTest, forkedChildRunsItsOwnTasksAndNoneOfItsParents) {
  if (kestrune::test::kForkOfABusyProcessIsUnsafe) {
    GTEST_SKIP() << "the sanitizer cannot fork a multithreaded process safely";
  }
  struct Held {
    std::atomic<int> started{0};
    std::atomic<bool> released{false};
  };
  auto held = std::make_shared<Held>();
  // More than the pool's workers: at the fork some run and the rest wait in the queue.
  constexpr int kHeld = 8;
  for (int i = 0; i < kHeld; ++i) {
    GlobalQueue::shared().post([held] {
      ++held->started;
      held->started.notify_all();
      held->released.wait(false);
    });
  }
  held->started.wait(0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int startedAtFork = held->started.load();
    std::atomic<bool> onWorker{false};
    std::atomic<bool> ran{false};
    GlobalQueue::shared().post([&] {
      onWorker = GlobalQueue::isWorkerThread();
      ran = true;
      ran.notify_all();
    });
    ran.wait(false);
    ::_exit(!onWorker ? 2 : held->started.load() != startedAtFork ? 3 : 0);
  }
  // Tens of seconds for what takes milliseconds: only a child without a pool reaches it.
  EXPECT_EQ(kestrune::test::waitForExit(child, 60s), 0);
  held->released = true;
  held->released.notify_all();
  for (int seen = held->started.load(); seen < kHeld; seen = held->started.load()) {
    held->started.wait(seen);
  }
}

// A forked child's loop starts empty and wakes for its own tasks only, on a descriptor of its own.
TEST(MainRunLoopTest, forkedChildServesItsOwnTasksWithoutTakingItsParentsWakeUps) {
  auto& loop = MainRunLoop::main();
  loop.drain();
  int parentRan = 0;
  loop.postToMainQueue([&] { ++parentRan; });

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pollfd own{loop.fileDescriptor(), POLLIN, 0};
    if (::poll(&own, 1, 0) != 0) ::_exit(2);  // signalled by the parent's task
    bool ran = false;
    loop.performBlock([&] { ran = true; });
    if (::poll(&own, 1, 20'000) != 1) ::_exit(3);
    const std::size_t drained = loop.drain();
    ::_exit(drained != 1 || !ran || parentRan != 0 || ::poll(&own, 1, 0) != 0 ? 4 : 0);
  }
  EXPECT_EQ(kestrune::test::waitForExit(child, 60s), 0);
  pollfd fd{loop.fileDescriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 0), 1);
  EXPECT_EQ(loop.drain(), 1U);
  EXPECT_EQ(parentRan, 1);
}

// A stop() and a serving thread at the fork belong to the parent's run(): the child's first run()
// serves the child's own task.
TEST(MainRunLoopTest, forkedChildsFirstRunServesItsOwnTaskDespiteAStopPendingAtTheFork) {
  auto& loop = MainRunLoop::main();
  loop.drain();
  std::atomic<bool> serving{false};
  std::atomic<bool> released{false};
  loop.performBlock([&] {
    serving = true;
    serving.notify_all();
    released.wait(false);
  });
  std::thread server([&] { loop.run(); });
  serving.wait(false);
  loop.stop();  // pending: the server is inside a task

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ran = false;
    bool onLoopThread = false;
    loop.performBlock([&] {
      ran = true;
      onLoopThread = loop.isLoopThread();
      loop.stop();
    });
    const bool servedBefore = loop.isLoopThread();
    loop.run();
    ::_exit(!ran ? 2 : !onLoopThread || servedBefore || loop.isLoopThread() ? 3 : 0);
  }
  EXPECT_EQ(kestrune::test::waitForExit(child, 60s), 0);
  released = true;
  released.notify_all();
  server.join();  // the pending stop ends the parent's run()
}
