/*
 * Starts this test program again under a gtest filter and waits for it. spawnSelf builds the
 * child's environment and argument list. The two waitForExit overloads reap the child; the bounded
 * one watches a pidfd and kills the child once the bound passes.
 */
#include "support/SelfProcess.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <stdexcept>

extern char** environ;

namespace kestrune::test {

pid_t spawnSelf(const std::string& filter, const std::vector<std::string>& environment) {
  std::vector<std::string> entries = environment;
  // The extra entries come first, ahead of the inherited environment.
  for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // /proc/self/exe names the running binary, so the child runs this same test program.
  std::string program = "/proc/self/exe";
  std::string filterArgument = "--gtest_filter=" + filter;
  char* argv[] = {program.data(), filterArgument.data(), nullptr};
  pid_t process = 0;
  if (posix_spawn(&process, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    throw std::runtime_error("posix_spawn failed");
  }
  return process;
}

int waitForExit(pid_t process) {
  int status = 0;
  while (::waitpid(process, &status, 0) < 0) {
    // EINTR retries; any other failure gives -1.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int waitForExit(pid_t process, std::chrono::milliseconds bound) {
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
  // Without a pidfd, the wait has no bound.
  if (handle < 0) return waitForExit(process);
  // Readable once the process has ended.
  pollfd ended{.fd = handle, .events = POLLIN, .revents = 0};
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int ready = 0;
  do {
    // The time left is recomputed after each interrupted poll, rounded up and clamped at zero, so
    // retries never stretch the bound.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ready = ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
  } while (ready < 0 && errno == EINTR);
  ::close(handle);
  // poll returns 0 only at the deadline; the child is then killed and reaped so it leaves no
  // zombie.
  if (ready == 0) {
    ::kill(process, SIGKILL);
    waitForExit(process);
    return kHung;
  }
  return waitForExit(process);
}

}  // namespace kestrune::test
