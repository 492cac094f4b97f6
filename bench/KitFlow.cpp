/*
 * Drives the kit's public SDK against one loopback HTTPS server, and each call serves the main run
 * loop until its success or error callback sets a flag. The routes come from the built-in
 * configuration URL, and pointTheKitAt maps that URL's host to the loopback port.
 */
#include "KitFlow.h"

#include <kestrune/Kestrune.h>

#include <chrono>
#include <memory>

#include "Measure.h"
#include "kestrune/kestruneSDK/BuildConfig.h"

namespace kestrune::bench {

namespace {

using platform::MainRunLoop;

// Returns false if the callback has not set done within sixty seconds.
bool waitFor(const bool& done) {
  return MainRunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(60));
}

}  // namespace

std::string tokenHost() {
  const std::string& url = BuildConfig::instance().configUrl;
  const auto start = url.find("://") + 3;
  return url.substr(start, url.find_first_of(":/", start) - start);
}

// Takes everything from the first '/' after the host, or "/" when the URL has no path.
std::string tokenPath() {
  const std::string& url = BuildConfig::instance().configUrl;
  const auto start = url.find('/', url.find("://") + 3);
  return start == std::string::npos ? "/" : url.substr(start);
}

test::ScriptedResponse kitServerAnswer(const test::RecordedRequest& request, std::uint16_t port) {
  // The query is cut off, so only the path picks the answer; an unknown path gets a 404.
  const auto path = request.target.substr(0, request.target.find('?'));
  if (path == tokenPath()) {
    const std::string base = "https://" + tokenHost() + ":" + std::to_string(port);
    return {.body = R"({"kestrune":{"baseUrl":")" + base +
                    R"(","identIdNames":["email"],"identPath":"/ident","infoPath":"/info",)"
                    R"("trackPath":"/track"}})"};
  }
  if (path == "/ident") {
    return {.headers = {{"Set-Cookie", "umdid=visitor-1; Path=/"}}, .body = "identified"};
  }
  // A GET to /info returns the user record; any other method on /info is answered as an update.
  if (path == "/info" && request.method == "GET") {
    return {.headers = {{"Content-Type", "application/json"}},
            .body = R"({"umid":"UM-7","state":1,"permissions":{"ads":true}})"};
  }
  if (path == "/info") return {.body = "updated"};
  if (path == "/track") return {.body = "tracked"};
  return {.status = 404, .reason = "Not Found"};
}

void pointTheKitAt(std::uint16_t port, const std::string& caFile) {
  platform::UrlSessionSettings::mapHost(tokenHost(), "127.0.0.1:" + std::to_string(port));
  platform::UrlSessionSettings::setExtraTrustedCaFile(caFile);
}

bool initializeKit(double* seconds) {
  auto sdk = KRSDKKestruneSDK::shared();
  bool done = false;
  bool ok = false;
  sdk->didInitializeWithResultSuccess([&] { ok = done = true; },
                                      [&](const KRSDKError&) { done = true; });
  const auto start = Clock::now();
  sdk->initializeSdkToken("bench-token");
  const bool finished = waitFor(done);
  // This is written even when the wait times out.
  if (seconds) *seconds = secondsSince(start);
  return finished && ok;
}

bool identifyUser(const std::string& email) {
  bool done = false;
  bool ok = false;
  KRSDKKestruneSDK::shared()->startServiceKrUser(
      std::make_shared<KRSDKKRUser>("email", email), [&](const std::string&) { ok = done = true; },
      [&](const KRSDKError&) { done = true; });
  return waitFor(done) && ok;
}

bool logOneEvent(double* hostSeconds) {
  auto sdk = KRSDKKestruneSDK::shared();
  bool done = false;
  bool ok = false;
  const auto start = Clock::now();
  sdk->logEventKey(
      "screen", "home", [&] { ok = done = true; }, [&](const KRSDKError&) { done = true; });
  // This is taken before waiting, so it covers only the return of logEventKey.
  if (hostSeconds) *hostSeconds = secondsSince(start);
  return waitFor(done) && ok;
}

}  // namespace kestrune::bench
