#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads/ForkGate.h"
#include "platform/threads/ForkSafeMutex.h"
#include "support/ChildScenario.h"
#include "support/Sanitizers.h"
#include "support/SelfProcess.h"

using kestrune::platform::ForkSafeMutex;
using namespace std::chrono_literals;

namespace {

// Set by a prepare handler registered after the kit's, so it runs first: the fork has started and
// has not yet waited for any section.
std::atomic<bool> forkArmed{false};
std::atomic<bool> forkStarted{false};

void registerForkSignal() {
  static const bool registered = [] {
    ForkSafeMutex madeFirst;  // the kit's handler is registered with its first lock
    ::pthread_atfork(
        [] {
          if (forkArmed.exchange(false)) {
            forkStarted = true;
            forkStarted.notify_all();
          }
        },
        nullptr, nullptr);
    return true;
  }();
  (void)registered;
}

// Another thread inside a section of the lock until release().
class HeldElsewhere {
 public:
  explicit HeldElsewhere(ForkSafeMutex& lock)
      : thread_([this, &lock] {
          std::lock_guard held(lock);
          inside_ = true;
          inside_.notify_all();
          released_.wait(false);
        }) {
    inside_.wait(false);
  }
  ~HeldElsewhere() { release(); }
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;

  void release() {
    if (!thread_.joinable()) return;
    released_ = true;
    released_.notify_all();
    thread_.join();
  }

 private:
  std::atomic<bool> inside_{false};
  std::atomic<bool> released_{false};
  std::thread thread_;
};

// A minute for what takes a second at most: only a child stuck on a lock reaches it.
int exitOf(pid_t child) { return kestrune::test::waitForExit(child, 60s); }

}  // namespace

// Another thread inside a section when the fork starts: the fork waits for it to leave, so the
// child finds the lock free and what it guards whole, and no lock there was cut short. A lock the
// forking thread holds stays held by it in the child. In a process of its own, where the signal
// that the fork has started comes before every fork handler of the kit's.
TEST(ForkSafeMutexTest, forkWaitsForTheSectionInProgressAndTheChildFindsItWhole) {
  if (kestrune::test::kForkOfABusyProcessIsUnsafe) {
    GTEST_SKIP() << "the sanitizer cannot fork a process while a thread is inside a lock";
  }
  kestrune::test::expectChildPasses(
      "ForkSafeMutexChild.forkWaitsForTheSectionInProgressAndTheChildFindsItWhole");
}

TEST(ForkSafeMutexChild, forkWaitsForTheSectionInProgressAndTheChildFindsItWhole) {
  KESTRUNE_CHILD_ONLY();
  registerForkSignal();
  forkStarted = false;
  bool cutShort = false;
  ForkSafeMutex busy([&] { cutShort = true; });
  ForkSafeMutex own([&] { cutShort = true; });
  int value = 0;  // 1 while half changed

  std::atomic<bool> inside{false};
  std::thread other([&] {
    std::lock_guard lock(busy);
    value = 1;
    inside = true;
    inside.notify_all();
    forkStarted.wait(false);
    value = 2;
  });
  inside.wait(false);
  own.lock();
  forkArmed = true;

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int verdict = !busy.try_lock() || value != 2    ? 2
                        : cutShort                        ? 3
                        : (own.unlock(), !own.try_lock()) ? 4
                                                          : 0;
    ::_exit(verdict);
  }
  own.unlock();
  other.join();
  EXPECT_EQ(exitOf(child), 0);
  EXPECT_FALSE(cutShort);
}

// A section that outlasts the fork's wait does not hold the fork up: the child finds the lock
// free all the same and runs `renewed` for it, once; the parent's holder carries on.
TEST(ForkSafeMutexTest, sectionOutlastingTheForksWaitIsRenewedInTheChild) {
  if (kestrune::test::kForkOfABusyProcessIsUnsafe) {
    GTEST_SKIP() << "the sanitizer cannot fork a process while a thread is inside a lock";
  }
  int renewals = 0;
  bool freeRenewed = false;
  ForkSafeMutex held([&] { ++renewals; });
  ForkSafeMutex free([&] { freeRenewed = true; });

  HeldElsewhere other(held);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool twice = held.try_lock() && held.try_lock();
    if (twice) {
      held.unlock();
      held.unlock();
    }
    const int verdict = !twice || renewals != 1             ? 2
                        : !free.try_lock() || freeRenewed   ? 3
                        : (free.unlock(), !held.try_lock()) ? 4
                                                            : 0;
    ::_exit(verdict);
  }
  EXPECT_EQ(exitOf(child), 0);
  EXPECT_FALSE(held.try_lock());
  other.release();
  EXPECT_TRUE(held.try_lock());
  held.unlock();
  EXPECT_EQ(renewals, 0);
}

// The gate's prepare and parent steps, which only a fork runs otherwise.
namespace kestrune::platform {
struct ForkGateTestAccess {
  static bool close() { return ForkGate::close(); }
  static void open() { ForkGate::open(); }
};
}  // namespace kestrune::platform

using kestrune::platform::ForkGateTestAccess;

// The gate the fork closes counts the threads inside kit sections, the caller's own excepted:
// closing waits until the others have left, or says they have not by the deadline.
TEST(ForkSafeMutexTest, closingTheGateWaitsForOtherThreadsInsideOnly) {
  ForkSafeMutex lock;
  {
    std::lock_guard mine(lock);
    EXPECT_TRUE(ForkGateTestAccess::close());
    ForkGateTestAccess::open();
  }
  HeldElsewhere other(lock);
  EXPECT_FALSE(ForkGateTestAccess::close());
  ForkGateTestAccess::open();
  other.release();
  EXPECT_TRUE(ForkGateTestAccess::close());
  ForkGateTestAccess::open();
}
