// A GET over a fresh HTTPS connection each time (the server answers "Connection: close"), through
// the kit's HTTP client against libcurl called directly with a trust store read once. Both trust
// the system's authorities and the test authority of the loopback server. The kit resumes no TLS
// session, since every connection must show its certificate to the trust hook, so the goal is
// measured against libcurl making the same full handshake; libcurl resuming sessions is shown for
// scale. Interleaved in short batches; per-request wall time (median). The system CA bundle's
// opens are counted by wrapping the C library's open calls in this program.
// Usage: FreshConnectionBench [batches]

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <kestrune/platform/UrlSessionSettings.h>
#include <limits.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitClient.h"
#include "Measure.h"
#include "RawRequest.h"
#include "ServerProcess.h"

namespace {

// The bundle's path (as libcurl names it and as resolved), set once before any request.
char bundlePath[PATH_MAX];
char bundleRealPath[PATH_MAX];
std::atomic<int> bundleOpens{0};

void countIfBundle(const char* path) {
  if (path && bundlePath[0] &&
      (std::strcmp(path, bundlePath) == 0 || std::strcmp(path, bundleRealPath) == 0)) {
    ++bundleOpens;
  }
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool takesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

}  // namespace

// Every way the C library opens a file by name, counted and passed on.
extern "C" {

FILE* fopen(const char* path, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  countIfBundle(path);
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  countIfBundle(path);
  return real(path, mode);
}

// The mode argument is there only when the flags create a file.
#define KESTRUNE_BENCH_MODE(mode, flags)                \
  mode_t mode = 0;                                      \
  if (takesMode(flags)) {                               \
    va_list arguments;                                  \
    va_start(arguments, flags);                         \
    mode = static_cast<mode_t>(va_arg(arguments, int)); \
    va_end(arguments);                                  \
  }

int open(const char* path, int flags, ...) {
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  KESTRUNE_BENCH_MODE(mode, flags)
  countIfBundle(path);
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static const auto real = next<int (*)(const char*, int, ...)>("open64");
  KESTRUNE_BENCH_MODE(mode, flags)
  countIfBundle(path);
  return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
  KESTRUNE_BENCH_MODE(mode, flags)
  countIfBundle(path);
  return real(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  KESTRUNE_BENCH_MODE(mode, flags)
  countIfBundle(path);
  return real(directory, path, flags, mode);
}
#undef KESTRUNE_BENCH_MODE
}

namespace {

using namespace std::chrono_literals;
using kestrune::bench::Clock;
using kestrune::bench::RawRequest;

struct Side {
  std::vector<double> wall{};
  int requests = 0;
  int bundleOpens = 0;
};

template <class Request>
void runBatch(Side& side, int perBatch, Request&& request) {
  const int opensBefore = bundleOpens.load();
  for (int i = 0; i < perBatch; ++i) {
    const auto start = Clock::now();
    if (!request()) throw std::runtime_error("request failed");
    side.wall.push_back(kestrune::bench::secondsSince(start));
  }
  side.requests += perBatch;
  side.bundleOpens += bundleOpens.load() - opensBefore;
}

}  // namespace

int main(int argc, char** argv) {
  const int batches = argc > 1 ? std::atoi(argv[1]) : 20;
  constexpr int kPerBatch = 5;
  // Before any thread starts: the server is forked.
  kestrune::bench::ServerProcess server({.tls = true}, [](const auto&, std::uint16_t) {
    return kestrune::test::ScriptedResponse{
        .headers = {{"Content-Type", "application/json"}, {"Connection", "close"}},
        .body = R"({"ok":true})"};
  });
  const std::string url = server.url("/fresh");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string bundle = RawRequest::defaultCaBundle();
  if (bundle.empty()) throw std::runtime_error("libcurl names no CA bundle");
  std::snprintf(bundlePath, sizeof bundlePath, "%s", bundle.c_str());
  if (!realpath(bundlePath, bundleRealPath)) std::strcpy(bundleRealPath, bundlePath);

  // Read before the kit's engine starts, so that its opens are told apart from the kit's.
  const int opensBeforeStore = bundleOpens.load();
  X509_STORE* store = RawRequest::loadTrustStore(server.caFile());
  const int storeOpens = bundleOpens.load() - opensBeforeStore;

  using namespace kestrune;
  platform::UrlSessionSettings::setExtraTrustedCaFile(server.caFile());
  bench::KitClient client;
  const auto kitRequest = [&] { return client.get(url); };
  RawRequest resuming(url);
  resuming.trust(store);
  // The same without resuming TLS sessions: every connection makes the full handshake.
  RawRequest fullHandshake(url);
  fullHandshake.trust(store);
  curl_easy_setopt(fullHandshake.handle(), CURLOPT_SSL_SESSIONID_CACHE, 0L);

  // The pinning check of the kit writes a line for each connection; keep the report readable.
  const int report = bench::silenceStdout();
  Side kit;
  Side resumed;
  Side direct;
  const std::array<std::function<void()>, 3> sides = {
      [&] { runBatch(kit, kPerBatch, kitRequest); },
      [&] { runBatch(resumed, kPerBatch, [&] { return resuming.perform(); }); },
      [&] { runBatch(direct, kPerBatch, [&] { return fullHandshake.perform(); }); }};
  for (int batch = 0; batch < batches; ++batch) {
    for (std::size_t turn = 0; turn < sides.size(); ++turn) sides[(batch + turn) % sides.size()]();
  }
  bench::restoreStdout(report);

  using bench::percentile;
  const double kitMedian = percentile(kit.wall, 0.5);
  const double directMedian = percentile(direct.wall, 0.5);
  std::printf("fresh HTTPS connection, %d batches of %d, interleaved (CA bundle %s)\n", batches,
              kPerBatch, bundlePath);
  std::printf("kit     median %8.1f us  p10 %8.1f us  bundle opened %d times in %d requests\n",
              kitMedian * 1e6, percentile(kit.wall, 0.1) * 1e6, kit.bundleOpens, kit.requests);
  std::printf(
      "direct  median %8.1f us  p10 %8.1f us  bundle opened %d times in %d requests "
      "(store read once before: %d opens)\n",
      directMedian * 1e6, percentile(direct.wall, 0.1) * 1e6,
      direct.bundleOpens + resumed.bundleOpens, direct.requests + resumed.requests, storeOpens);
  std::printf("direct, resuming TLS sessions: median %8.1f us  p10 %8.1f us (for scale)\n",
              percentile(resumed.wall, 0.5) * 1e6, percentile(resumed.wall, 0.1) * 1e6);
  std::printf("kit/direct wall median %.2f\n", kitMedian / directMedian);
  bench::printVerdict("kit fresh connection against direct libcurl", kitMedian / directMedian, 1.2);
  // Everything but the direct side's one store: the kit reads it once, for its one store.
  const int kitOpens = bundleOpens.load() - storeOpens - direct.bundleOpens - resumed.bundleOpens;
  std::printf("the kit opened the bundle %d times in the whole process\n", kitOpens);
  bench::printVerdict("kit CA bundle opens in the process", kitOpens, 1, " opens");
  X509_STORE_free(store);
  return 0;
}
