#include "Measure.h"

#include <time.h>

#include <algorithm>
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
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

void printVerdict(const std::string& name, double measured, double limit, const char* unit) {
  std::printf("%s: %s (%.2f%s, goal <= %.2f%s)\n", name.c_str(),
              measured <= limit ? "PASS" : "FAIL", measured, unit, limit, unit);
  std::fflush(stdout);
}

}  // namespace kestrune::bench
