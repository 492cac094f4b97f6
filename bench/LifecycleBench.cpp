// The kit's start and the host thread's share of an event.
//   initialize: from just before the host's initialize call to its success callback, in a fresh
//     process each time (the keychain folder kept from one to the next, as for an application
//     started again), against one raw libcurl HTTPS request made in a fresh process too (from
//     before libcurl's global set-up, through reading the CA store, to the request's end). Both
//     trust the system's authorities and the loopback server's test authority, and both pay the
//     process's first-use costs. Children of the two kinds alternate.
//   logEvent: after initialize and a call that stores the server's cookie, the time the host
//     thread spends in logEvent (the call returns once the work is scheduled); each event's
//     completion is awaited before the next. Measured twice: with the one cookie the ident answer
//     sets, and with a full cookie list (the visitor cookie and 49 more, 40-byte values, each set
//     by an ident answer of its own).
// The server runs in a process of its own. Usage: LifecycleBench [samples [events]]

#include <curl/curl.h>
#include <fcntl.h>
#include <kestrune/platform/Keychain.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitFlow.h"
#include "Measure.h"
#include "RawRequest.h"
#include "ServerProcess.h"
#include "support/TempKeychain.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace kestrune::bench;

// Children report on this descriptor; their standard output goes nowhere (the kit writes a line
// for each TLS connection it checks).
constexpr int kReportFd = 3;

struct ChildSettings {
  std::uint16_t port;
  std::string caFile;
  std::string keychainDirectory;
};

void report(double value) { dprintf(kReportFd, "%.9f\n", value); }

int runKitInitialize(const ChildSettings& settings) {
  kestrune::platform::setKeychainDirectory(settings.keychainDirectory);
  pointTheKitAt(settings.port, settings.caFile);
  double seconds = 0;
  if (!initializeKit(&seconds)) return 1;
  report(seconds);
  return 0;
}

int runRawRequest(const ChildSettings& settings) {
  const auto start = Clock::now();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  X509_STORE* store = RawRequest::loadTrustStore(settings.caFile);
  bool ok = false;
  {
    RawRequest raw("https://" + tokenHost() + ":" + std::to_string(settings.port) + tokenPath());
    raw.connectTo(tokenHost(), "127.0.0.1:" + std::to_string(settings.port));
    raw.trust(store);
    ok = raw.perform();
  }
  const double seconds = secondsSince(start);
  X509_STORE_free(store);
  if (!ok) return 1;
  report(seconds);
  return 0;
}

// The most cookie names the kit keeps (the visitor cookie among them).
constexpr int kFullCookieList = 50;
constexpr const char* kFillPrefix = "fill";

// The kit's server, and an ident for the user "fill<n>" sets the cookie "fill<n>".
kestrune::test::ScriptedResponse serverAnswer(const kestrune::test::RecordedRequest& request,
                                              std::uint16_t port) {
  const auto fill = request.target.find(std::string("email=") + kFillPrefix);
  if (request.target.rfind("/ident?", 0) != 0 || fill == std::string::npos) {
    return kitServerAnswer(request, port);
  }
  const auto name = request.target.substr(fill + 6, request.target.find('&', fill) - fill - 6);
  return {.headers = {{"Set-Cookie", name + "=" + std::string(40, 'v') + "; Path=/"}},
          .body = "identified"};
}

int runEvents(const ChildSettings& settings, int events, bool fullCookieList) {
  kestrune::platform::setKeychainDirectory(settings.keychainDirectory);
  pointTheKitAt(settings.port, settings.caFile);
  // The ident answer's cookie is stored, so events go out without an info call first.
  if (!initializeKit() || !identifyUser()) return 1;
  for (int i = 1; fullCookieList && i < kFullCookieList; ++i) {
    if (!identifyUser(kFillPrefix + std::to_string(i))) return 1;
  }
  for (int i = 0; i < events; ++i) {
    double seconds = 0;
    if (!logOneEvent(&seconds)) return 1;
    report(seconds);
  }
  return 0;
}

// Runs this program again in one of the child modes; the values it reported.
std::vector<double> runChild(const std::string& mode, const ServerProcess& server,
                             const std::string& keychainDirectory, int events = 0) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[1], kReportFd);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> arguments = {"/proc/self/exe",
                                        "--child",
                                        mode,
                                        std::to_string(server.port()),
                                        server.caFile(),
                                        keychainDirectory,
                                        std::to_string(events)};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(channel[1]);
  if (spawned != 0) {
    ::close(channel[0]);
    throw std::runtime_error("posix_spawn");
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the " + mode + " child failed");
  }
  std::vector<double> values;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t used = 0;
    values.push_back(std::stod(text.substr(at), &used));
    at += used + 1;
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--child") == 0) {
    const ChildSettings settings{static_cast<std::uint16_t>(std::atoi(argv[3])), argv[4], argv[5]};
    const std::string mode = argv[2];
    if (mode == "kit") return runKitInitialize(settings);
    if (mode == "raw") return runRawRequest(settings);
    if (mode == "events") return runEvents(settings, std::atoi(argv[6]), false);
    if (mode == "events-full") return runEvents(settings, std::atoi(argv[6]), true);
    return 2;
  }
  const int samples = argc > 1 ? std::atoi(argv[1]) : 15;
  const int events = argc > 2 ? std::atoi(argv[2]) : 1000;
  ServerProcess server({.tls = true, .dnsNames = {tokenHost()}}, &serverAnswer);
  // One keychain folder for every kit process, as for an application started again; the first
  // pair of processes, which also creates it, is a warm-up.
  kestrune::test::TempKeychain keychain;
  const auto child = [&](const char* mode) {
    return runChild(mode, server, keychain.directory()).at(0);
  };

  std::vector<double> kit;
  std::vector<double> raw;
  child("kit");
  child("raw");
  for (int sample = 0; sample < samples; ++sample) {
    // Alternate which kind goes first, so that neither always follows the other.
    const bool kitFirst = sample % 2 == 0;
    auto& first = kitFirst ? kit : raw;
    auto& second = kitFirst ? raw : kit;
    first.push_back(child(kitFirst ? "kit" : "raw"));
    second.push_back(child(kitFirst ? "raw" : "kit"));
  }
  const auto eventTimes = runChild("events", server, keychain.directory(), events);
  kestrune::test::TempKeychain fullKeychain;
  const auto fullListTimes = runChild("events-full", server, fullKeychain.directory(), events);

  const double kitMedian = percentile(kit, 0.5);
  const double rawMedian = percentile(raw, 0.5);
  std::printf("initialize, %d fresh processes of each kind, alternating\n", samples);
  std::printf("kit initialize to success  median %8.1f us  p10 %8.1f us\n", kitMedian * 1e6,
              percentile(kit, 0.1) * 1e6);
  std::printf("raw fresh HTTPS request    median %8.1f us  p10 %8.1f us\n", rawMedian * 1e6,
              percentile(raw, 0.1) * 1e6);
  std::printf("kit/raw median %.2f\n", kitMedian / rawMedian);
  std::printf("logEvent on the host thread, %zu events: median %.1f us  p90 %.1f us\n",
              eventTimes.size(), percentile(eventTimes, 0.5) * 1e6,
              percentile(eventTimes, 0.9) * 1e6);
  std::printf("logEvent with %d cookies stored, %zu events: median %.1f us  p90 %.1f us\n",
              kFullCookieList, fullListTimes.size(), percentile(fullListTimes, 0.5) * 1e6,
              percentile(fullListTimes, 0.9) * 1e6);
  printVerdict("kit initialize against a raw fresh HTTPS request", kitMedian / rawMedian, 1.2);
  printVerdict("host thread in logEvent (median)", percentile(eventTimes, 0.5) * 1e6, 50, " us",
               true);
  printVerdict("host thread in logEvent, full cookie list (median)",
               percentile(fullListTimes, 0.5) * 1e6, 50, " us", true);
  return 0;
}
