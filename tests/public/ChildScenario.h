#pragma once

// Runs a scenario of the facade, whose state is process-wide, in a fresh child process: the
// parent test starts this program again with a filter naming the child test, which runs only
// there (it skips in a normal run). The child's standard output goes to a file the parent reads.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/SelfProcess.h"

namespace kestrune::publictest {

inline constexpr const char* kChildVariable = "KESTRUNE_PUBLIC_CHILD_STDOUT";

struct ChildOutcome {
  int exitStatus;      // -1 when the child did not exit normally
  std::string output;  // what it wrote to standard output
};

inline ChildOutcome runChild(const std::string& testName) {
  const auto file =
      std::filesystem::temp_directory_path() /
      ("kestrune-child-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".out");
  const pid_t child =
      kestrune::test::spawnSelf(testName, {std::string(kChildVariable) + "=" + file.string()});
  ChildOutcome outcome{kestrune::test::waitForExit(child), {}};
  std::ifstream in(file);
  outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  return outcome;
}

// Runs a child test that must pass; the filter must have matched it.
inline void expectChildPasses(const std::string& testName) {
  const auto outcome = runChild(testName);
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("[  PASSED  ] 1 test."), std::string::npos) << outcome.output;
}

// In a child test: sends standard output to the parent's file; false (and the test is skipped)
// in a normal run.
inline bool enterChild() {
  const char* file = std::getenv(kChildVariable);
  if (file == nullptr) return false;
  if (std::freopen(file, "w", stdout) == nullptr) std::abort();
  return true;
}

#define KESTRUNE_CHILD_ONLY()                \
  if (!::kestrune::publictest::enterChild()) \
  GTEST_SKIP() << "runs in a child process started by its parent test"

}  // namespace kestrune::publictest
