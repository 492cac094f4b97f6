// A local stand-in for the customer-data platform, for the example host and the demo: HTTPS on
// 127.0.0.1 with a certificate authority made at start, the token check, and the ident, info and
// track calls with per-visitor state. One line per request on standard output.
//
//   local-cdp-server [--port N] [--ca-file PATH] [--max-seconds N] TOKEN...

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CdpService.h"
#include "HttpsServer.h"
#include "support/TestCertificates.h"

namespace {

struct Options {
  std::uint16_t port = 0;
  std::string caFile = "local-cdp-ca.pem";
  std::optional<long> maxSeconds;
  std::vector<std::string> tokens;
};

constexpr const char* kUsage =
    "usage: local-cdp-server [--port N] [--ca-file PATH] [--max-seconds N] TOKEN...\n"
    "  Serves the token check of " KESTRUNE_TOKEN_VALIDATION_URL
    " and the customer-data calls\n"
    "  over HTTPS on 127.0.0.1. Accepts the SDK tokens given. --port 0 (the default) picks a free\n"
    "  port; the certificate authority is written to --ca-file (default local-cdp-ca.pem).\n";

template <typename Number>
bool parseNumber(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // An option given as the last argument has no value, so it falls to the dash case below and is
    // rejected.
    const bool hasValue = i + 1 < argc;
    if (argument == "--port" && hasValue) {
      // from_chars into the 16-bit port refuses a value out of range such as 70000, and
      // parseNumber requires the whole text to be digits.
      if (!parseNumber(argv[++i], options.port)) return std::nullopt;
    } else if (argument == "--ca-file" && hasValue) {
      options.caFile = argv[++i];
    } else if (argument == "--max-seconds" && hasValue) {
      long seconds = 0;
      if (!parseNumber(argv[++i], seconds) || seconds <= 0) return std::nullopt;
      options.maxSeconds = seconds;
    } else if (argument.starts_with("-") || argument.empty()) {
      return std::nullopt;
    } else {
      options.tokens.emplace_back(argument);
    }
  }
  // At least one token is required.
  if (options.tokens.empty()) return std::nullopt;
  return options;
}

// The host name and path of the build's token-validation URL ("https://host[:port]/path").
std::pair<std::string, std::string> tokenHostAndPath() {
  std::string_view url = KESTRUNE_TOKEN_VALIDATION_URL;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  const auto slash = url.find('/');
  const std::string_view authority = url.substr(0, slash);
  // The example gives host "auth.example" and path "/v1/check"; a URL with no slash after the host
  // gives path "/".
  return {std::string(authority.substr(0, authority.find(':'))),
          slash == std::string_view::npos ? "/" : std::string(url.substr(slash))};
}

// Written next to its final name and renamed, so a reader never sees half a file.
bool writeFile(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".tmp";
  // The temporary file is created or truncated, with mode 0644.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written =
      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  const bool closed = ::close(fd) == 0;
  // rename replaces path in one step on the same file system, so a reader sees either the old file
  // or the whole new one.
  return written && closed && ::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    // 64 is the usage-error exit status of sysexits.h.
    return 64;
  }
  // Stop requests arrive as readable data on a descriptor, never in the middle of a request.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  const int stopFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

  try {
    const auto [tokenHost, tokenPath] = tokenHostAndPath();
    // The certificates are built with the token host name taken from the validation URL.
    const kestrune::test::TestCertificates certificates({tokenHost});
    localcdp::HttpsServer server(certificates.serverCertificate(), certificates.serverKey(),
                                 options->port);
    // The certificate authority is written only after the server is listening.
    if (stopFd < 0 || !writeFile(options->caFile, certificates.caPem())) {
      std::cerr << "local-cdp-server: cannot write " << options->caFile << "\n";
      return 1;
    }
    // The bound port goes into the URL instead of options->port, since 0 asks the kernel to choose
    // one.
    const std::string baseUrl = "https://127.0.0.1:" + std::to_string(server.port());
    localcdp::CdpService service(baseUrl, tokenPath, options->tokens);
    std::cout << "listening on " << baseUrl << " for " << tokenHost << tokenPath
              << ", certificate authority in " << options->caFile << std::endl;

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options->maxSeconds) {
      // The deadline is measured on the steady clock, so changes to the wall clock do not move it.
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(*options->maxSeconds);
    }
    const auto reason = server.run(
        [&](const localcdp::HttpRequest& request) {
          auto answer = service.handle(request);
          // Logs one line per request; endl flushes it, so the line appears at once even when
          // output is piped.
          std::cout << request.method << " " << request.path() << " -> " << answer.response.status
                    << " " << answer.note << std::endl;
          // The response is moved out of answer, which is not used after this.
          return std::move(answer.response);
        },
        stopFd, deadline);
    std::cout << (reason == localcdp::HttpsServer::StopReason::timeLimit ? "time limit reached"
                                                                         : "stopped")
              << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "local-cdp-server: " << error.what() << "\n";
    return 1;
  }
}
