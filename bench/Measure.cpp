/*
 * Timing, percentile, CPU-pinning, output-silencing and verdict helpers shared by the benchmark
 * programs. silenceStdout and restoreStdout must be used as a pair: the descriptor the first
 * returns is the only way the second gets standard output back.
 */
#include "Measure.h"

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrune::bench {

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double processCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  // The index is rounded down from fraction × (count − 1). With 10 values and 0.9 that is 8.1,
  // giving index 8, the ninth smallest. nth_element reorders only the copy taken by value, so the
  // caller's vector keeps its order.
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

std::string pinToTwoCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
  // The last two, away from the first CPUs where the system's own work tends to land.
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  std::string names;
  // CPUs are scanned from the highest number down, and the first two allowed are taken. Allowed
  // 0–7 gives 7 then 6, and the prepend in the next lines yields "6,7".
  for (int cpu = CPU_SETSIZE - 1, taken = 0; cpu >= 0 && taken < 2; --cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &chosen);
    names = std::to_string(cpu) + (taken++ ? "," + names : "");
  }
  // With fewer than two usable CPUs nothing is pinned, the affinity stays as it was, and the empty
  // text tells the caller so.
  if (CPU_COUNT(&chosen) < 2 || ::sched_setaffinity(0, sizeof chosen, &chosen) != 0) return {};
  return names;
}

int silenceStdout() {
  // The flush sends text still buffered for the real output there before the descriptor is
  // swapped.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  // If /dev/null cannot be opened, output stays where it was but the saved copy is still returned,
  // so restoreStdout still works.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return saved;
}

void restoreStdout(int saved) {
  std::fflush(stdout);
  // A failed dup in silenceStdout leaves -1, and then there is nothing to put back.
  if (saved < 0) return;
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
}

void printVerdict(const std::string& name, double measured, double limit, const char* unit,
                  bool strictlyBelow) {
  // Whole numbers (counts) without decimals, everything else with two.
  const int decimals = std::floor(measured) == measured && std::floor(limit) == limit ? 0 : 2;
  const bool pass = strictlyBelow ? measured < limit : measured <= limit;
  std::printf("%s: %s (%.*f%s, goal %s %.*f%s)\n", name.c_str(), pass ? "PASS" : "FAIL", decimals,
              measured, unit, strictlyBelow ? "<" : "<=", decimals, limit, unit);
  std::fflush(stdout);
}

}  // namespace kestrune::bench
