/*
 * Checks the main run loop's two task queues, postToMainQueue and performBlock, and its runUntil,
 * run, stop and drain entry points and pollable descriptor, all on the one process-wide
 * MainRunLoop::main() instance. The test thread drives the loop itself and counts as the loop
 * thread only while it is running tasks. The last test checks that GlobalQueue runs posted tasks
 * on its worker threads.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/MainRunLoop.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/GlobalQueue.h"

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
    // The nested post only queues the task, which runs on a later turn of runUntil, so 2 is pushed
    // before 3.
    loop.postToMainQueue([&] {
      innerThread = std::this_thread::get_id();
      EXPECT_TRUE(loop.isLoopThread());
      order.push_back(3);
      done = true;
    });
    order.push_back(2);  // the posted task has not run inline
  });
  // runUntil runs tasks on this thread until the predicate holds, and returns false if 5 s pass
  // first.
  ASSERT_TRUE(loop.runUntil([&] { return done; }, 5s));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  // The same thread id shows that tasks run on the thread that called runUntil.
  EXPECT_EQ(innerThread, std::this_thread::get_id());
  // Once runUntil has returned, this thread is no longer the loop thread.
  EXPECT_FALSE(loop.isLoopThread());
}

TEST(MainRunLoopTest, eachQueueKeepsItsOrderAcrossThreads) {
  auto& loop = MainRunLoop::main();
  std::vector<int> mainOrder, blockOrder;
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) {
      // Each task captures i by value because it runs only after the producer's loop has finished.
      loop.postToMainQueue([&, i] { mainOrder.push_back(i); });
      loop.performBlock([&, i] { blockOrder.push_back(i); });
    }
  });
  // Joining first queues all 200 tasks before the loop runs any, so the order within each queue
  // comes from posting alone.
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
  // runUntil must wait out the whole timeout before it gives up, not return early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(MainRunLoopTest, runUntilReturnsAtItsDeadlineWhileTasksKeepArriving) {
  auto& loop = MainRunLoop::main();
  // A chain of tasks that re-posts itself until told to stop (or for far longer than the time-out).
  bool keepGoing = true;
  bool chainEnded = false;
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  // The chain re-posts itself through performBlock on every run, so its queue is never empty;
  // giveUp caps it at 20 s if runUntil never returned.
  std::function<void()> chain = [&] {
    if (keepGoing && std::chrono::steady_clock::now() < giveUp) {
      loop.performBlock(chain);
    } else {
      chainEnded = true;
    }
  };
  loop.performBlock(chain);
  // False here shows that runUntil keeps its deadline even though a task is always waiting.
  EXPECT_FALSE(loop.runUntil([] { return false; }, 50ms));
  EXPECT_FALSE(chainEnded);
  // Clearing keepGoing makes the next run of the chain stop re-posting, so the second runUntil can
  // see chainEnded.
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
  // The two cases swap roles: first the main queue stays busy while one block waits, then the
  // reverse.
  for (const auto& c : {Case{&MainRunLoop::postToMainQueue, &MainRunLoop::performBlock},
                        Case{&MainRunLoop::performBlock, &MainRunLoop::postToMainQueue}}) {
    // One queue keeps getting new tasks until the other queue's task has run.
    bool singleRan = false;
    bool busyEnded = false;
    int busyRuns = 0;
    std::function<void()> busy = [&] {
      // busy re-posts to its own queue until the single task has run, with a cap of 100000 runs so
      // that a starved queue fails the test instead of hanging it.
      if (!singleRan && ++busyRuns < 100000) {
        (loop.*c.busy)(busy);
      } else {
        busyEnded = true;
      }
    };
    (loop.*c.busy)(busy);
    (loop.*c.single)([&] { singleRan = true; });
    ASSERT_TRUE(loop.runUntil([&] { return singleRan && busyEnded; }, 10s));
    // Fewer than 10 busy runs before the single task ran shows that the loop alternates between
    // the queues instead of emptying one first.
    EXPECT_LT(busyRuns, 10);
  }
}

TEST(MainRunLoopTest, stopEndsRunFromAnotherThread) {
  auto& loop = MainRunLoop::main();
  // The counter is atomic because the stopper thread reads it while the loop thread writes it.
  std::atomic<int> ran{0};
  loop.performBlock([&] { ++ran; });
  std::thread stopper([&] {
    while (ran.load() == 0) std::this_thread::sleep_for(1ms);
    loop.stop();
  });
  // run blocks until stop is called from the other thread.
  loop.run();
  stopper.join();
  EXPECT_EQ(ran.load(), 1);
}

TEST(MainRunLoopTest, descriptorSignalsWaitingTasksAndDrainRunsThem) {
  auto& loop = MainRunLoop::main();
  // The descriptor is readable while tasks wait, and a 0 timeout makes poll check without
  // blocking.
  pollfd fd{loop.fileDescriptor(), POLLIN, 0};
  // drain runs whatever earlier tests left queued, so the descriptor starts out unreadable.
  loop.drain();
  EXPECT_EQ(::poll(&fd, 1, 0), 0);

  int ran = 0;
  // Posting from another thread must make the descriptor readable, which poll waits up to 1 s to
  // see.
  std::thread poster([&] { loop.postToMainQueue([&] { ++ran; }); });
  poster.join();
  EXPECT_EQ(::poll(&fd, 1, 1000), 1);
  // A task posted while draining waits for the next drain, with the descriptor readable again.
  loop.performBlock([&] {
    ++ran;
    loop.performBlock([&] { ++ran; });
  });
  // drain returns the count it ran: the posted task plus the outer block make 2, and the block
  // queued during the drain waits for the next one.
  EXPECT_EQ(loop.drain(), 2U);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(::poll(&fd, 1, 0), 1);
  // The second drain runs only that nested block, bringing ran to 3.
  EXPECT_EQ(loop.drain(), 1U);
  EXPECT_EQ(ran, 3);
}

TEST(MainRunLoopTest, drainKeepsTasksAfterOneThatThrows) {
  auto& loop = MainRunLoop::main();
  int ran = 0;
  loop.performBlock([] { throw std::runtime_error("boom"); });
  loop.performBlock([&] { ++ran; });
  // The exception leaves drain, but the task queued after the throwing one stays queued.
  EXPECT_THROW(loop.drain(), std::runtime_error);
  // The next drain runs only that remaining task, so it returns 1.
  EXPECT_EQ(loop.drain(), 1U);
  EXPECT_EQ(ran, 1);
}

TEST(GlobalQueueTest, tasksRunOnPoolThreadsNeverInline) {
  std::atomic<int> onWorkers{0};
  std::atomic<int> done{0};
  // Each task compares its own thread with this one to show it did not run inline on the poster.
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 8; ++i) {
    GlobalQueue::shared().post([&] {
      if (GlobalQueue::isWorkerThread() && std::this_thread::get_id() != caller) ++onWorkers;
      ++done;
      // notify_all wakes the test thread waiting on done below.
      done.notify_all();
    });
  }
  // The atomic wait blocks only while done still equals seen, and reloading after each wake
  // catches increments made between the load and the wait.
  for (int seen = done.load(); seen < 8; seen = done.load()) done.wait(seen);
  EXPECT_EQ(onWorkers.load(), 8);
  // The test thread that posted the tasks is not a worker.
  EXPECT_FALSE(GlobalQueue::isWorkerThread());
}
