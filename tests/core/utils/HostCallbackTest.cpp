/*
 * Checks that a guarded host callback's failure is held by the guard, so the kit code after the
 * call carries on, and is then rethrown once when the innermost host frame ends. The kit's own
 * catch (...) in the inner frame never sees the failure, so the failure does not unwind through
 * kit code. A failure that no frame can receive ends the process. Those fatal cases run in a child
 * process, and the parent checks the diagnostic line that starts the child's output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

#include "core/utils/HostCallback.h"
#include "support/ChildScenario.h"
#include "support/HostFailure.h"

namespace kestrune {
namespace {

using test::HostFailure;
using test::hostFailureOf;

// Throws what the host would, counting its calls.
std::function<void(int)> throwingCallback(int& calls) {
  return HostCallback::guard(std::function<void(int)>([&calls](int value) {
    ++calls;
    throw HostFailure("host " + std::to_string(value));
  }));
}

TEST(HostCallback, AFailureReturnsToTheKitAndLeavesTheInnermostFrameOnce) {
  int calls = 0;
  const auto callback = throwingCallback(calls);
  bool kitWentOn = false;
  bool kitCaught = false;
  std::string inner;
  // The inner frame rethrows host 1 as it ends, so the outer frame still makes its own call and
  // rethrows host 2, not the earlier failure.
  const std::string outer = hostFailureOf([&] {
    HostCallback::hostFrame([&] {
      inner = hostFailureOf([&] {
        HostCallback::hostFrame([&] {
          try {
            callback(1);
          } catch (...) {
            kitCaught = true;
          }
          kitWentOn = true;
        });
      });
      callback(2);
    });
  });
  EXPECT_EQ(inner, "host 1");
  EXPECT_EQ(outer, "host 2");
  EXPECT_TRUE(kitWentOn);
  EXPECT_FALSE(kitCaught);
  EXPECT_EQ(calls, 2);
  // Nothing is left waiting for a later frame.
  EXPECT_EQ(hostFailureOf([] { HostCallback::hostFrame([] {}); }), "nothing thrown");

  int ran = 0;
  HostCallback::hostFrame([&] { HostCallback::guard(std::function<void()>([&] { ++ran; }))(); });
  EXPECT_EQ(ran, 1);
  // Guarding an empty function gives an empty function, so a host that passes no callback still
  // gets none.
  EXPECT_FALSE(HostCallback::guard(std::function<void()>()));
}

TEST(HostCallbackChild, Unreceived) {
  KESTRUNE_CHILD_ONLY();
  int calls = 0;
  const auto callback = throwingCallback(calls);
  // The parent test below sets this variable to name the scenario, so each child run takes exactly
  // one branch.
  if (std::string(std::getenv("KESTRUNE_HOST_CALLBACK_SCENARIO")) == "outside a frame") {
    callback(1);
  } else {
    HostCallback::hostFrame([&] {
      callback(1);
      callback(2);
    });
  }
  std::cout << "SURVIVED" << std::endl;
}

TEST(HostCallback, AFailureNoFrameCanReceiveEndsTheProcessAfterTheDiagnosticLine) {
  const std::pair<const char*, const char*> scenarios[] = {
      {"outside a frame", HostCallback::unreceivedLine},
      {"a second failure in one frame", HostCallback::secondFailureLine}};
  for (const auto& [scenario, line] : scenarios) {
    SCOPED_TRACE(scenario);
    const auto outcome =
        test::runChild("HostCallbackChild.Unreceived",
                       {std::string("KESTRUNE_HOST_CALLBACK_SCENARIO=") + scenario});
    EXPECT_EQ(outcome.exitStatus, -1);
    EXPECT_EQ(outcome.output.rfind(std::string(line) + "\n", 0), 0u) << outcome.output;
  }
}

}  // namespace
}  // namespace kestrune
