#pragma once

// Runs a scenario whose state is process-wide (the facade, the initializer) in a fresh child
// process: the parent test starts this program again with a filter naming the child test, which
// runs only there (it skips in a normal run). The child's standard output goes to a file of its
// own that the parent reads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/SelfProcess.h"

namespace kestrune::test {

inline constexpr const char* kChildVariable = "KESTRUNE_CHILD_STDOUT";

struct ChildOutcome {
  int exitStatus;      // -1 when the child did not exit normally, kHung when it was killed
  std::string output;  // what it wrote to standard output
};

// Starts the child test with the extra environment entries ("NAME=value") and waits for it.
inline ChildOutcome runChild(const std::string& testName,
                             std::vector<std::string> environment = {}) {
  std::string file = (std::filesystem::temp_directory_path() / "kestrune-child-XXXXXX").string();
  const int descriptor = ::mkstemp(file.data());
  if (descriptor < 0) std::abort();
  ::close(descriptor);
  environment.push_back(std::string(kChildVariable) + "=" + file);
  // Minutes for what takes a second at most under the sanitizers: only a hung child reaches it.
  ChildOutcome outcome{waitForExit(spawnSelf(testName, environment), std::chrono::minutes(2)), {}};
  std::ifstream in(file);
  outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  return outcome;
}

// Runs a child test that must pass; the filter must have matched it, and it alone.
inline void expectChildPasses(const std::string& testName,
                              std::vector<std::string> environment = {}) {
  const auto outcome = runChild(testName, std::move(environment));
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

#define KESTRUNE_CHILD_ONLY()          \
  if (!::kestrune::test::enterChild()) \
  GTEST_SKIP() << "runs in a child process started by its parent test"

}  // namespace kestrune::test
