// Resident memory of the process across many requests, twice: through the kit's HTTP client, and
// through the host's own calls (logEvent on the exported entry point, over HTTPS, with the cookie
// store in the keychain). Each time, after a warm-up, 10,000 requests one after another on the
// main thread, then 2,000 made from four host threads (each makes its call and waits for the
// answer before the next, while the main thread runs the loop). Prints the resident size at each
// checkpoint and the growth after warm-up per request made after it; the footprint is steady when
// that stays under 50 bytes (a leak of even a small allocation a request shows above it).
// Usage: MemoryFootprintBench [sequential] [per-thread]

#include <kestrune/Kestrune.h>
#include <kestrune/platform/Keychain.h>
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

#include "KitFlow.h"
#include "Measure.h"
#include "ServerProcess.h"
#include "core/data/remote/rest/client/HttpClient.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/utils/coroutinesDispatcher/IosDispatchers.h"
#include "support/TempKeychain.h"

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

// Hands one request to the kit; the callback it is given runs on the main thread at the end.
using Send = std::function<void(std::function<void()>)>;

struct Counts {
  int sequential;
  int perThread;
};

// Warm-up, then the two phases; the growth of the resident size after warm-up, in bytes per
// request made after it.
double residentGrowth(const char* name, const Send& send, Counts counts) {
  constexpr int kThreads = 4;
  constexpr int kWarmUp = 1'000;
  constexpr int kStep = 1'000;
  auto& loop = MainRunLoop::main();
  const auto oneAfterAnother = [&](int count) {
    for (int i = 0; i < count; ++i) {
      bool finished = false;
      send([&] { finished = true; });
      if (!loop.runUntil([&] { return finished; }, 60s)) throw std::runtime_error("no answer");
    }
  };

  oneAfterAnother(kWarmUp);
  const double start = residentMegabytes();
  std::printf("%s: after %d warm-up requests %.1f MB resident\n", name, kWarmUp, start);
  for (int done = 0; done < counts.sequential;) {
    const int step = std::min(kStep, counts.sequential - done);
    const auto stepStart = kestrune::bench::Clock::now();
    oneAfterAnother(step);
    done += step;
    std::printf("  %6d one after another: %.1f MB (%.0f us a request)\n", done, residentMegabytes(),
                kestrune::bench::secondsSince(stepStart) * 1e6 / step);
  }

  // Host threads wait for their own answers; the main thread only runs the loop.
  std::atomic<int> finishedThreads{0};
  std::atomic<int> completed{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&] {
      std::mutex mutex;
      std::condition_variable answered;
      for (int i = 0; i < counts.perThread; ++i) {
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
  const int reportEvery = kStep / 2;
  int reported = 0;
  while (finishedThreads.load() < kThreads) {
    loop.runUntil(
        [&] {
          return finishedThreads.load() == kThreads || completed.load() >= reported + reportEvery;
        },
        60s);
    if (completed.load() >= reported + reportEvery) {
      reported = completed.load() / reportEvery * reportEvery;
      std::printf("  %6d from %d host threads: %.1f MB\n", reported, kThreads, residentMegabytes());
    }
  }
  for (auto& host : hosts) host.join();
  const double growth = residentMegabytes() - start;
  const int requests = counts.sequential + kThreads * counts.perThread;
  const double perRequest = growth * 1048576.0 / requests;
  std::printf("%s: growth after warm-up %.2f MB, %.1f bytes a request over %d requests\n", name,
              growth, perRequest, requests);
  std::fflush(stdout);
  return perRequest;
}

}  // namespace

int main(int argc, char** argv) {
  const Counts counts{argc > 1 ? std::atoi(argv[1]) : 10'000, argc > 2 ? std::atoi(argv[2]) : 500};
  // Before any thread starts: the servers are forked.
  kestrune::bench::ServerProcess plain({}, [body = answerBody()](const auto&, std::uint16_t) {
    return kestrune::test::ScriptedResponse{.headers = {{"Content-Type", "application/json"}},
                                            .body = body};
  });
  kestrune::bench::ServerProcess secure({.tls = true, .dnsNames = {kestrune::bench::tokenHost()}},
                                        &kestrune::bench::kitServerAnswer);
  kestrune::test::TempKeychain keychain;
  kestrune::platform::setKeychainDirectory(keychain.directory());

  using namespace kestrune;
  std::atomic<long> failures{0};
  HttpClient client(iOSHttpClientEngine(), {.userAgent = "bench"});
  auto& looper = CoroutinesDispatcher::instance().looperDispatcher;
  const std::string url = plain.url("/bench");
  const Send request = [&](std::function<void()> done) {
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
  const double clientGrowth = residentGrowth("HTTP client", request, counts);

  // The kit's pinning check writes a line for each TLS connection; keep the report readable.
  bench::pointTheKitAt(secure.port(), secure.caFile());
  const int report = bench::silenceStdout();
  const bool ready = bench::initializeKit() && bench::identifyUser();
  bench::restoreStdout(report);
  if (!ready) throw std::runtime_error("the kit did not start");
  const auto sdk = KRSDKKestruneSDK::shared();
  const Send logEvent = [&](std::function<void()> done) {
    sdk->logEventKey("screen", "home", done, [&, done](const KRSDKError&) {
      ++failures;
      done();
    });
  };
  const double hostGrowth = residentGrowth("logEvent from the host", logEvent, counts);

  std::printf("failed requests: %ld\n", failures.load());
  bench::printVerdict("steady resident memory, HTTP client (growth a request after warm-up)",
                      clientGrowth, 50.0, " bytes", true);
  bench::printVerdict("steady resident memory, host calls (growth a request after warm-up)",
                      hostGrowth, 50.0, " bytes", true);
  return failures.load() == 0 ? 0 : 1;
}
