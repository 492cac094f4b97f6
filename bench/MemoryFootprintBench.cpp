// Resident memory of the process across many requests through the kit's HTTP client: after a
// warm-up, 10,000 requests one after another on the main thread, then 2,000 made from four host
// threads (each hands its request to the kit and waits for the answer before the next, while the
// main thread runs the loop). Prints the resident size at each checkpoint and the growth after
// warm-up; the footprint is steady when that growth stays within a few megabytes.
// Usage: MemoryFootprintBench [sequential] [per-thread]

#include <kestrune/platform/MainRunLoop.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Measure.h"
#include "ServerProcess.h"
#include "core/data/remote/rest/client/HttpClient.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/utils/coroutinesDispatcher/IosDispatchers.h"

namespace {

using namespace std::chrono_literals;
using kestrune::platform::MainRunLoop;

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// A body of a few kilobytes, so that answers are not all served from the smallest size classes.
std::string answerBody() {
  std::string body = R"({"items":[)";
  for (int i = 0; i < 100; ++i)
    body += (i ? "," : "") + std::string(R"({"key":"value )") + std::to_string(i) + "\"}";
  return body + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  const int sequential = argc > 1 ? std::atoi(argv[1]) : 10'000;
  const int perThread = argc > 2 ? std::atoi(argv[2]) : 500;
  constexpr int kThreads = 4;
  constexpr int kWarmUp = 1'000;
  // Before any thread starts: the server is forked.
  kestrune::bench::ServerProcess server({}, [body = answerBody()](const auto&, std::uint16_t) {
    return kestrune::test::ScriptedResponse{.headers = {{"Content-Type", "application/json"}},
                                            .body = body};
  });
  const std::string url = server.url("/bench");

  using namespace kestrune;
  HttpClient client(iOSHttpClientEngine(), {.userAgent = "bench"});
  auto& loop = MainRunLoop::main();
  auto& looper = CoroutinesDispatcher::instance().looperDispatcher;
  std::atomic<long> failures{0};

  // Hands one request to the kit; `done` runs on the main thread with the answer.
  const auto send = [&](std::function<void()> done) {
    looper.dispatch([&, done = std::move(done)] {
      client.request({.method = "POST", .url = url, .body = R"({"event":"bench"})"})
          .start(
              [&, done](const HttpResponse& response) {
                if (response.statusCode() != 200) ++failures;
                done();
              },
              [&, done](std::exception_ptr) {
                ++failures;
                done();
              });
    });
  };
  const auto oneAfterAnother = [&](int count) {
    for (int i = 0; i < count; ++i) {
      bool finished = false;
      send([&] { finished = true; });
      if (!loop.runUntil([&] { return finished; }, 30s)) throw std::runtime_error("no answer");
    }
  };

  oneAfterAnother(kWarmUp);
  const double start = residentMegabytes();
  std::printf("after %d warm-up requests: %.1f MB resident\n", kWarmUp, start);
  double highest = start;
  for (int done = 0; done < sequential;) {
    const int step = std::min(1'000, sequential - done);
    oneAfterAnother(step);
    done += step;
    highest = std::max(highest, residentMegabytes());
    std::printf("  %6d one after another: %.1f MB\n", done, residentMegabytes());
  }
  const double afterSequential = residentMegabytes();

  // Host threads wait for their own answers; the main thread only runs the loop.
  std::atomic<int> finishedThreads{0};
  std::vector<std::thread> hosts;
  std::atomic<int> completed{0};
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&] {
      std::mutex mutex;
      std::condition_variable answered;
      for (int i = 0; i < perThread; ++i) {
        bool finished = false;
        send([&] {
          std::lock_guard lock(mutex);
          finished = true;
          answered.notify_one();
        });
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return finished; });
        ++completed;
      }
      ++finishedThreads;
      loop.postToMainQueue([] {});  // wakes the loop to see the count
    });
  }
  int reported = 0;
  while (finishedThreads.load() < kThreads) {
    loop.runUntil(
        [&] { return finishedThreads.load() == kThreads || completed.load() >= reported + 500; },
        30s);
    if (completed.load() >= reported + 500) {
      reported = completed.load() / 500 * 500;
      highest = std::max(highest, residentMegabytes());
      std::printf("  %6d from %d host threads: %.1f MB\n", reported, kThreads, residentMegabytes());
    }
  }
  for (auto& host : hosts) host.join();
  const double end = residentMegabytes();
  std::printf("failed requests: %ld\n", failures.load());
  std::printf("growth after warm-up: %.1f MB one after another, %.1f MB in all (highest %.1f MB)\n",
              afterSequential - start, end - start, highest);
  kestrune::bench::printVerdict("steady resident memory (growth after warm-up)", end - start, 8.0,
                                " MB");
  return 0;
}
