// One GET through the kit's HTTP client (engine thread, hand-back to the main run loop, headers,
// answer object) against the same GET made with libcurl directly; both keep the connection alive
// to the same loopback server. The ratio is reported as a counter of the kit's run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <kestrune/platform/MainRunLoop.h>

#include <chrono>

#include "core/data/remote/rest/client/HttpClient.h"
#include "core/data/remote/rest/iOSHttpClientEngine.h"
#include "core/utils/coroutinesDispatcher/IosDispatchers.h"
#include "support/TestServer.h"

namespace {

using namespace std::chrono_literals;

kestrune::test::TestServer& server() {
  static auto* instance = [] {
    auto* s = new kestrune::test::TestServer();
    s->answer({.headers = {{"Content-Type", "application/json"}}, .body = R"({"ok":true})"});
    return s;
  }();
  return *instance;
}

double directSeconds = 0;

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_LibcurlDirect(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  const std::string url = server().url("/bench");
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: application/json");
  headers = curl_slist_append(headers, "Accept-Charset: UTF-8");
  headers = curl_slist_append(headers, "User-Agent: bench");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("request failed");
  }
  directSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                  static_cast<double>(state.iterations());
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}
BENCHMARK(BM_LibcurlDirect)->UseRealTime();

void BM_KitHttpClient(benchmark::State& state) {
  using namespace kestrune;
  HttpClient client(iOSHttpClientEngine(), {.userAgent = "bench"});
  auto& loop = platform::MainRunLoop::main();
  auto& looper = CoroutinesDispatcher::instance().looperDispatcher;
  const std::string url = server().url("/bench");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    bool done = false;
    looper.dispatch([&] {
      client.request({.url = url})
          .start([&](HttpResponse) { done = true; }, [&](std::exception_ptr) { done = true; });
    });
    // The loop's predicate check adds no polling delay: every hand-back wakes it.
    loop.runUntil([&] { return done; }, 10s);
  }
  const double kitSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  if (directSeconds > 0) state.counters["kit_over_libcurl"] = kitSeconds / directSeconds;
}
BENCHMARK(BM_KitHttpClient)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
