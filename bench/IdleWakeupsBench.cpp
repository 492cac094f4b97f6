// Wake-ups while the kit is idle: initialize, identify a user and log a few events against a
// loopback server (in a process of its own), wait for the last completion and for every thread to
// go to sleep, then count the context switches of every thread of this process except the
// measuring one over the idle window (voluntary and involuntary, from /proc/self/task/*/status).
// Threads that appear during the window count with all their switches.
// Usage: IdleWakeupsBench [seconds]

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "KitFlow.h"
#include "Measure.h"
#include "ServerProcess.h"
#include "support/TempKeychain.h"

namespace {

using namespace std::chrono_literals;

struct ThreadState {
  std::string name;
  long switches = 0;
  bool sleeping = false;
};

std::string firstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// Every thread of the process but the calling one.
std::map<long, ThreadState> otherThreads() {
  const long self = ::syscall(SYS_gettid);
  std::map<long, ThreadState> threads;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return threads;
  while (const dirent* entry = ::readdir(tasks)) {
    const long tid = std::atol(entry->d_name);
    if (tid <= 0 || tid == self) continue;
    const std::string base = "/proc/self/task/" + std::to_string(tid);
    ThreadState state{.name = firstLine(base + "/comm")};
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("State:")) {
        const auto letter = line.find_first_not_of(" \t", 6);
        state.sleeping = letter != std::string::npos && line[letter] == 'S';
      }
      if (line.starts_with("voluntary_ctxt_switches:") ||
          line.starts_with("nonvoluntary_ctxt_switches:")) {
        state.switches += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
    threads.emplace(tid, state);
  }
  ::closedir(tasks);
  return threads;
}

// Waits until every other thread sleeps and none switched between two looks, so that the tail of
// the last request's work is not counted as idle wake-ups. False if that never happens.
bool settle(std::chrono::seconds limit) {
  const auto deadline = kestrune::bench::Clock::now() + limit;
  auto last = otherThreads();
  while (kestrune::bench::Clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    auto now = otherThreads();
    bool quiet = now.size() == last.size();
    for (const auto& [tid, state] : now) {
      const auto before = last.find(tid);
      quiet = quiet && state.sleeping && before != last.end() &&
              before->second.switches == state.switches;
    }
    if (quiet) return true;
    last = std::move(now);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  using namespace kestrune::bench;
  // Before any thread starts: the server is forked.
  ServerProcess server({.tls = true, .dnsNames = {tokenHost()}}, &kitServerAnswer);
  kestrune::test::TempKeychain keychain;
  pointTheKitAt(server.port(), server.caFile());
  // The pinning check of the kit writes a line for each connection; keep the report readable.
  const int report = silenceStdout();
  bool ok = initializeKit() && identifyUser();
  for (int i = 0; ok && i < 3; ++i) ok = logOneEvent();
  restoreStdout(report);
  if (!ok) {
    std::fprintf(stderr, "the requests before the idle window failed\n");
    return 1;
  }
  if (!settle(5s)) std::printf("(the threads did not settle within 5 s; counting anyway)\n");

  const auto before = otherThreads();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = otherThreads();

  long total = 0;
  std::printf("idle %d s after the last completion, %zu other threads:\n", seconds, after.size());
  for (const auto& [tid, state] : after) {
    const auto earlier = before.find(tid);
    const long woke = state.switches - (earlier == before.end() ? 0 : earlier->second.switches);
    total += woke;
    std::printf("  %-16s (%ld)%s: %ld wake-ups\n", state.name.c_str(), tid,
                earlier == before.end() ? " new" : "", woke);
  }
  printVerdict("wake-ups of the other threads while idle", static_cast<double>(total), 0,
               " wake-ups");
  return 0;
}
