#pragma once

// Small measuring helpers shared by the benchmark programs.

#include <chrono>
#include <string>
#include <vector>

namespace kestrune::bench {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);
// CPU time of the whole process (every thread), in seconds.
double processCpuSeconds();
// The value below which `fraction` of the values lie (0.5 is the median); 0 for none.
double percentile(std::vector<double> values, double fraction);
// Sends standard output to /dev/null until restoreStdout; returns what restoreStdout needs.
int silenceStdout();
void restoreStdout(int saved);
// Keeps this process's threads, and every thread it starts later, on two CPUs of those it may
// use, so that where threads land does not blur a comparison; the CPUs, for the report ("3,7"),
// or an empty text when it could not.
std::string pinToTwoCpus();
// The one summary line of a goal: "name: PASS (1.05x, goal <= 1.10x)".
void printVerdict(const std::string& name, double measured, double limit, const char* unit = "x",
                  bool strictlyBelow = false);

}  // namespace kestrune::bench
