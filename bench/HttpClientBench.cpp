// One keep-alive GET to a loopback server, three ways, interleaved in short batches so that all
// three meet the same machine load:
//   kit     the kit's HTTP client: dispatched on the looper dispatcher, answered on the main loop;
//   direct  libcurl called directly with the options the kit's engine sets;
//   engine  libcurl driven by an engine thread of its own (a multi handle woken when work
//           arrives), the completion handed back to the main run loop as the kit does.
// Wall time per request (p10 and median of single requests) and CPU time of the whole process per
// request (median over the batches). The kit is held to libcurl on an engine thread, the same
// design; direct libcurl is shown for scale. Every thread of this process runs on the same two
// CPUs, so that where the threads of one path land does not blur the ratios. The server runs in
// a child process, so its work is not counted. Usage: HttpClientBench [batches [path]]; a path
// name (kit, direct or engine) runs that path alone and prints no ratios, for profiling one path.

#include <curl/curl.h>
#include <kestrune/platform/MainRunLoop.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KitClient.h"
#include "Measure.h"
#include "RawRequest.h"
#include "ServerProcess.h"

namespace {

using namespace std::chrono_literals;
using kestrune::bench::Clock;
using kestrune::bench::RawRequest;
using kestrune::platform::MainRunLoop;

// The smallest engine thread: requests queue under a lock, the thread sleeps in curl_multi_poll
// without a time-out until curl_multi_wakeup or a socket wakes it, and each completion goes back
// to the main run loop.
class EngineThread {
 public:
  using Completion = std::function<void(CURLcode)>;

  EngineThread() : multi_(curl_multi_init()) {
    if (!multi_) throw std::runtime_error("curl_multi_init");
    thread_ = std::thread([this] { run(); });
  }
  ~EngineThread() {
    stopping_ = true;
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
  }

  void submit(CURL* easy, Completion completion) {
    {
      std::lock_guard lock(mutex_);
      incoming_.emplace_back(easy, std::move(completion));
    }
    curl_multi_wakeup(multi_);
  }

 private:
  void run() {
    std::deque<std::pair<CURL*, Completion>> running;
    while (!stopping_) {
      {
        std::lock_guard lock(mutex_);
        for (auto& entry : incoming_) {
          curl_multi_add_handle(multi_, entry.first);
          running.push_back(std::move(entry));
        }
        incoming_.clear();
      }
      int active = 0;
      curl_multi_perform(multi_, &active);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi_, easy);
        for (auto entry = running.begin(); entry != running.end(); ++entry) {
          if (entry->first != easy) continue;
          MainRunLoop::main().postToMainQueue(
              [completion = std::move(entry->second), code] { completion(code); });
          running.erase(entry);
          break;
        }
      }
      curl_multi_poll(multi_, nullptr, 0, std::numeric_limits<int>::max(), nullptr);
    }
  }

  CURLM* multi_;
  std::mutex mutex_;
  std::deque<std::pair<CURL*, Completion>> incoming_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct Path {
  const char* name;
  std::function<bool()> request;  // one request, to its end on this thread
  std::vector<double> wall{};     // seconds per request
  std::vector<double> cpu{};      // whole-process seconds per request, one value per batch
};

void runBatch(Path& path, int perBatch) {
  const double cpuStart = kestrune::bench::processCpuSeconds();
  for (int i = 0; i < perBatch; ++i) {
    const auto start = Clock::now();
    if (!path.request()) throw std::runtime_error(std::string(path.name) + ": request failed");
    path.wall.push_back(kestrune::bench::secondsSince(start));
  }
  path.cpu.push_back((kestrune::bench::processCpuSeconds() - cpuStart) / perBatch);
}

}  // namespace

int main(int argc, char** argv) {
  const int batches = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::string only = argc > 2 ? argv[2] : "";
  if (!only.empty() && only != "kit" && only != "direct" && only != "engine") {
    std::fprintf(stderr, "usage: HttpClientBench [batches [kit|direct|engine]]\n");
    return 2;
  }
  constexpr int kPerBatch = 20;
  constexpr int kWarmUpBatches = 3;
  // Before any thread starts: the server is forked.
  kestrune::bench::ServerProcess server({}, [](const auto&, std::uint16_t) {
    return kestrune::test::ScriptedResponse{.headers = {{"Content-Type", "application/json"}},
                                            .body = R"({"ok":true})"};
  });
  const std::string url = server.url("/bench");
  // Before this process starts any thread: each inherits the two CPUs.
  const std::string cpus = kestrune::bench::pinToTwoCpus();
  curl_global_init(CURL_GLOBAL_DEFAULT);

  using namespace kestrune;
  bench::KitClient kit;
  auto& loop = MainRunLoop::main();
  RawRequest direct(url);
  RawRequest threaded(url);
  EngineThread engine;

  std::array<Path, 3> paths = {Path{"kit", [&] { return kit.get(url); }},
                               Path{"direct", [&] { return direct.perform(); }},
                               Path{"engine", [&] {
                                      bool done = false;
                                      bool ok = false;
                                      threaded.prepare();
                                      engine.submit(threaded.handle(), [&](CURLcode code) {
                                        ok = threaded.succeeded(code);
                                        done = true;
                                      });
                                      return loop.runUntil([&] { return done; }, 10s) && ok;
                                    }}};

  for (int batch = 0; batch < kWarmUpBatches + batches; ++batch) {
    // Each path takes each place in the order in turn.
    for (std::size_t turn = 0; turn < paths.size(); ++turn) {
      Path& path = paths[(batch + turn) % paths.size()];
      if (only.empty() || only == path.name) runBatch(path, kPerBatch);
    }
    if (batch + 1 == kWarmUpBatches) {
      for (auto& path : paths) {
        path.wall.clear();
        path.cpu.clear();
      }
    }
  }

  using bench::percentile;
  std::printf("keep-alive GET, %d batches of %d, interleaved, on CPUs %s\n", batches, kPerBatch,
              cpus.empty() ? "(not pinned)" : cpus.c_str());
  for (const auto& path : paths) {
    if (path.wall.empty()) continue;
    std::printf("%-7s wall p10 %7.1f us  median %7.1f us  process CPU %7.1f us/request\n",
                path.name, percentile(path.wall, 0.1) * 1e6, percentile(path.wall, 0.5) * 1e6,
                percentile(path.cpu, 0.5) * 1e6);
  }
  if (!only.empty()) return 0;
  const auto& [kitSide, raw, engineSide] = paths;
  const double wallP10 = percentile(kitSide.wall, 0.1) / percentile(engineSide.wall, 0.1);
  const double wallMedian = percentile(kitSide.wall, 0.5) / percentile(engineSide.wall, 0.5);
  const double cpu = percentile(kitSide.cpu, 0.5) / percentile(engineSide.cpu, 0.5);
  std::printf("kit/engine wall: p10 %.2f, median %.2f; kit/engine process CPU %.2f\n", wallP10,
              wallMedian, cpu);
  std::printf("(for scale: kit/direct process CPU %.2f, engine/direct %.2f)\n",
              percentile(kitSide.cpu, 0.5) / percentile(raw.cpu, 0.5),
              percentile(engineSide.cpu, 0.5) / percentile(raw.cpu, 0.5));
  bench::printVerdict("kit wall (median) against the engine-thread hand-off", wallMedian, 1.1);
  bench::printVerdict("kit process CPU against the engine-thread hand-off", cpu, 1.15);
  return 0;
}
