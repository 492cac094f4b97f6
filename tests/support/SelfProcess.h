#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrune::test {

// Starts this test program once more, running only the tests that match `filter`, with the extra
// environment entries ("NAME=value") added to this process's environment.
pid_t spawnSelf(const std::string& filter, const std::vector<std::string>& environment);

// Waits for the process; its exit status, or -1 when it did not exit normally.
int waitForExit(pid_t process);

// The same for at most `bound`: a process still running then has hung; it is killed and the
// result is kHung.
inline constexpr int kHung = -2;
int waitForExit(pid_t process, std::chrono::milliseconds bound);

}  // namespace kestrune::test
