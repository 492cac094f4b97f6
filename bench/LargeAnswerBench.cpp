// Large answers: for an info answer whose permissions hold 200,000 keys, and for an info answer of
// 60 MB (a few permissions and a large object of members the kit does not read), the time from the
// host's start-service call to its data callback and the longest stall of the main loop meanwhile.
// A heartbeat thread keeps one task posted to the main queue at a time; a stall is the longest
// time from a post to its run. The two answers alternate, one request at a time, after a pair
// that warms up.
// The server runs in a process of its own. Usage: LargeAnswerBench [samples]

#include <kestrune/Kestrune.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "KitFlow.h"
#include "Measure.h"
#include "ServerProcess.h"
#include "support/TempKeychain.h"

namespace {

using namespace std::chrono_literals;
using namespace kestrune::bench;
using kestrune::platform::MainRunLoop;

constexpr int kPermissionKeys = 200'000;
constexpr std::size_t kLargeBytes = 60u << 20;
constexpr double kBytesPerStallSecond = 10.0 * (1 << 20);

std::string permissionsAnswer() {
  std::string body = R"({"umid":"UM-7","state":1,"permissions":{)";
  for (int key = 0; key < kPermissionKeys; ++key) {
    if (key > 0) body += ',';
    body += "\"k" + std::to_string(key) + "\":" + (key % 3 == 0 ? "false" : "true");
  }
  return body + "}}";
}

std::string largeAnswer() {
  std::string body = R"({"umid":"UM-8","state":1,"permissions":{"ads":true,"mail":false},)"
                     R"("attributes":{)";
  const std::string value(96, 'v');
  for (int member = 0; body.size() < kLargeBytes - 200; ++member) {
    if (member > 0) body += ',';
    body += "\"attribute-" + std::to_string(member) + "\":\"" + value + "\"";
  }
  return body + "}}";
}

// Info answers alternate between the two bodies, the permissions one first.
kestrune::test::ScriptedResponse serverAnswer(const kestrune::test::RecordedRequest& request,
                                              std::uint16_t port) {
  if (request.method != "GET" || !request.target.starts_with("/info")) {
    return kitServerAnswer(request, port);
  }
  static std::atomic<int> served{0};
  if (served++ % 2 == 0) {
    static const std::string permissions = permissionsAnswer();
    return {.headers = {{"Content-Type", "application/json"}}, .body = permissions};
  }
  static const std::string large = largeAnswer();
  return {.headers = {{"Content-Type", "application/json"}}, .body = large};
}

// Keeps one heartbeat task waiting in the main queue until stopped.
class StallMeter {
 public:
  StallMeter() : thread_([this] { beat(); }) {}
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;
  ~StallMeter() {
    if (thread_.joinable()) longestStall();
  }

  // Call on the main thread, which serves the last beat.
  double longestStall() {
    stopping_ = true;
    MainRunLoop::main().runUntil([this] { return stopped_.load(); }, 60s);
    thread_.join();
    return longest_;
  }

 private:
  void beat() {
    while (!stopping_) {
      ran_ = false;
      const auto posted = Clock::now();
      MainRunLoop::main().postToMainQueue([this, posted] {
        longest_ = std::max(longest_, secondsSince(posted));
        ran_ = true;
        ran_.notify_one();
      });
      ran_.wait(false);
      std::this_thread::sleep_for(1ms);
    }
    // A task of its own, so the loop waiting in longestStall wakes to see it.
    MainRunLoop::main().postToMainQueue([this] { stopped_ = true; });
  }

  double longest_ = 0;  // written and read on the main thread
  std::atomic<bool> ran_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

struct Sample {
  double toCallback = 0;
  double stall = 0;
  std::size_t bytes = 0;
};

// One start-service call to its data callback; false when it failed.
bool fetchInfo(Sample& sample) {
  auto sdk = KRSDKKestruneSDK::shared();
  bool done = false;
  bool ok = false;
  StallMeter meter;
  const auto start = Clock::now();
  sdk->startServiceDataCallback(
      [&](const std::string& text) {
        sample.toCallback = secondsSince(start);
        sample.bytes = text.size();
        ok = done = true;
      },
      [&](const KRSDKError& error) {
        std::fprintf(stderr, "info call failed: %s\n", error.domain().c_str());
        done = true;
      });
  const bool finished = MainRunLoop::main().runUntil([&] { return done; }, 120s);
  sample.stall = meter.longestStall();
  return finished && ok;
}

void summarise(const char* name, const std::vector<Sample>& samples, double callbackGoal) {
  std::vector<double> toCallback;
  std::vector<double> stalls;
  for (const auto& sample : samples) {
    toCallback.push_back(sample.toCallback);
    stalls.push_back(sample.stall);
  }
  const double megabytes = static_cast<double>(samples.front().bytes) / (1 << 20);
  std::printf("%s (%.1f MB), %zu samples\n", name, megabytes, samples.size());
  std::printf("  to the data callback  median %8.3f s  min %8.3f s  max %8.3f s\n",
              percentile(toCallback, 0.5), *std::min_element(toCallback.begin(), toCallback.end()),
              *std::max_element(toCallback.begin(), toCallback.end()));
  std::printf("  longest main stall    median %8.3f s  min %8.3f s  max %8.3f s\n",
              percentile(stalls, 0.5), *std::min_element(stalls.begin(), stalls.end()),
              *std::max_element(stalls.begin(), stalls.end()));
  if (callbackGoal > 0) {
    printVerdict(std::string(name) + ": to the data callback (median)", percentile(toCallback, 0.5),
                 callbackGoal, " s");
  }
  // About a second per 10 MB, and never less than a second.
  const double stallGoal =
      std::max(1.0, static_cast<double>(samples.front().bytes) / kBytesPerStallSecond);
  printVerdict(std::string(name) + ": longest main-loop stall (median)", percentile(stalls, 0.5),
               stallGoal, " s");
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = std::max(1, argc > 1 ? std::atoi(argv[1]) : 3);
  // Before any thread starts: the server is forked.
  ServerProcess server({.tls = true, .dnsNames = {tokenHost()}}, &serverAnswer);
  kestrune::test::TempKeychain keychain;
  pointTheKitAt(server.port(), server.caFile());
  // The pinning check of the kit writes a line for each connection; keep the report readable.
  const int report = silenceStdout();
  // The first pair warms up the connection, the stores and the server's answers.
  Sample warmUp;
  bool ok = initializeKit() && fetchInfo(warmUp) && fetchInfo(warmUp);
  std::vector<Sample> permissions(static_cast<std::size_t>(samples));
  std::vector<Sample> large(static_cast<std::size_t>(samples));
  for (int i = 0; ok && i < samples; ++i) {
    ok = fetchInfo(permissions[static_cast<std::size_t>(i)]) &&
         fetchInfo(large[static_cast<std::size_t>(i)]);
  }
  restoreStdout(report);
  if (!ok) {
    std::fprintf(stderr, "a request failed\n");
    return 1;
  }
  summarise("info answer with 200,000 permission keys", permissions, 2.0);
  summarise("info answer of 60 MB", large, 0);
  return 0;
}
