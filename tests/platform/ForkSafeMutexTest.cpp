#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ForkSafeMutex.h"
#include "support/Sanitizers.h"
#include "support/SelfProcess.h"

using kestrune::platform::ForkSafeMutex;
using namespace std::chrono_literals;

namespace {

// Set by a prepare handler registered after the kit's, so it runs first: the fork has started and
// has not yet waited for any lock.
std::atomic<bool> forkArmed{false};
std::atomic<bool> forkStarted{false};

void registerForkSignal() {
  static const bool registered = [] {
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

}  // namespace

// Another thread inside a held lock at the fork: the fork waits for the section to end, so the
// child finds the lock free and what it guards whole. Renewed locks: one held by another thread
// is free in the child, which drops what it guarded; one that was free, or held by the forking
// thread, is left as it was.
TEST(ForkSafeMutexTest, childFindsEachKindFreeAndWhatItGuardsWhole) {
  if (kestrune::test::kForkOfABusyProcessIsUnsafe) {
    GTEST_SKIP() << "the sanitizer cannot fork a process while a thread is inside a lock";
  }
  registerForkSignal();
  forkStarted = false;
  ForkSafeMutex held;
  int heldValue = 0;  // 1 while half changed
  bool heldByOtherDropped = false;
  bool freeDropped = false;
  bool ownDropped = false;
  ForkSafeMutex heldByOther([&] { heldByOtherDropped = true; });
  ForkSafeMutex free([&] { freeDropped = true; });
  ForkSafeMutex own([&] { ownDropped = true; });

  std::atomic<bool> inside{false};
  std::atomic<bool> done{false};
  std::thread other([&] {
    heldByOther.lock();
    held.lock();
    heldValue = 1;
    inside = true;
    inside.notify_all();
    forkStarted.wait(false);
    heldValue = 2;
    held.unlock();
    done.wait(false);
    heldByOther.unlock();
  });
  inside.wait(false);
  own.lock();
  forkArmed = true;

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int verdict = !held.try_lock() || heldValue != 2               ? 2
                        : !heldByOther.try_lock() || !heldByOtherDropped ? 3
                        : freeDropped || ownDropped                      ? 4
                        : (own.unlock(), !own.try_lock())                ? 5
                                                                         : 0;
    ::_exit(verdict);
  }
  own.unlock();
  // A minute for what takes milliseconds: only a child stuck on a lock reaches it.
  EXPECT_EQ(kestrune::test::waitForExit(child, 60s), 0);
  EXPECT_FALSE(heldByOtherDropped);
  done = true;
  done.notify_all();
  other.join();
}
