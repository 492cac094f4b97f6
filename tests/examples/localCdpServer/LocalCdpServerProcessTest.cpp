/*
 * Runs the server program at LOCAL_CDP_SERVER as a child process and talks to it over HTTPS
 * through UrlSession. ServerProcess forks, points the child's standard output at a pipe and reads
 * it line by line. The server's first line announces its URL, token endpoint and CA file, and
 * readyLineOf parses it. The tests steer the token host to the local port and trust that CA
 * through process-wide UrlSessionSettings, which they reset afterwards. They then check the
 * per-request log lines, stopping on SIGTERM, the time limit, and the refusal of bad arguments
 * with exit status 64.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <kestrune/platform/UrlSessionSettings.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/urlSession/UrlSession.h"

namespace {

using kestrune::platform::UrlRequest;
using kestrune::platform::UrlResponse;
using kestrune::platform::UrlSession;
using kestrune::platform::UrlSessionSettings;

// The server program as a child process, its standard output read line by line.
class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& arguments) {
    int out[2];
    // O_CLOEXEC keeps the pipe out of other exec'd programs. dup2 gives the child a copy on stdout
    // without that flag, so the server still writes into the pipe after execv.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // execv wants char*, hence the const_casts. The strings belong to arguments, which lives until
    // the constructor returns.
    std::vector<char*> argv{const_cast<char*>(LOCAL_CDP_SERVER)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    // In the child: if execv fails, _exit(127) ends it without running the parent's exit handlers
    // or test teardown.
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end, so read sees end-of-file once the child and its copies
    // are gone.
    out_ = out[0];
  }
  ~ServerProcess() {
    // A child that waitForExit has not reaped yet is killed and reaped here. waitForExit sets pid_
    // to -1 so this is skipped.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  // The next line without its line break; nullopt at the end of the output.
  std::optional<std::string> readLine() {
    std::string line;
    char c;
    // Reading one byte per call means nothing past the line is consumed. End-of-file or an error
    // ends the loop.
    while (::read(out_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    // Text after the last line break still comes back as a line. Only an empty remainder at the
    // end gives nullopt.
    return line.empty() ? std::nullopt : std::optional(line);
  }
  void signal(int number) const { ::kill(pid_, number); }
  int waitForExit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // Gives the exit status on a normal exit, or -1 if a signal ended the child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class TempDirectory {
 public:
  TempDirectory() {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char path[] = "/tmp/local-cdp-test-XXXXXX";
    if (!::mkdtemp(path)) throw std::runtime_error("mkdtemp");
    path_ = path;
  }
  // remove_all also deletes the CA file the server wrote into the directory.
  ~TempDirectory() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

UrlResponse fetch(const UrlRequest& request) {
  std::promise<UrlSession::Result> done;
  // The promise makes this call block until send's callback has delivered a result, whatever
  // thread the callback runs on.
  UrlSession().send(request, [&](UrlSession::Result result) { done.set_value(std::move(result)); });
  auto result = done.get_future().get();
  // A transport error records a non-fatal failure and returns a default UrlResponse, so the
  // caller's checks run on an empty response.
  if (auto* error = std::get_if<kestrune::platform::UrlSessionError>(&result)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<UrlResponse>(result);
}

std::optional<std::string> headerOf(const UrlResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    // Header names are compared exactly, including case.
    if (key == name) return value;
  }
  return std::nullopt;
}

// What the server announces once it listens: "listening on <base URL> for <token host><token
// path>, certificate authority in <file>".
struct ReadyLine {
  std::string baseUrl, port, tokenHost, tokenPath, caFile;
};

std::optional<ReadyLine> readyLineOf(const std::string& line) {
  const std::string lead = "listening on ", origin = "https://127.0.0.1:", target = " for ",
                    authority = ", certificate authority in ";
  if (!line.starts_with(lead + origin)) return std::nullopt;
  const auto portAt = lead.size() + origin.size();
  const auto targetAt = line.find(target, portAt);
  // If targetAt is npos, find from npos also returns npos, so the check below catches both misses.
  const auto authorityAt = line.find(authority, targetAt);
  if (targetAt == std::string::npos || authorityAt == std::string::npos) return std::nullopt;
  ReadyLine ready;
  ready.baseUrl = line.substr(lead.size(), targetAt - lead.size());
  ready.port = line.substr(portAt, targetAt - portAt);
  const auto tokenUrl =
      line.substr(targetAt + target.size(), authorityAt - targetAt - target.size());
  const auto slash = tokenUrl.find('/');
  ready.caFile = line.substr(authorityAt + authority.size());
  // Refuses a port that is empty or not all digits, a token URL with no host before its slash or
  // with no slash at all, a path that is only "/", and an empty CA file name.
  if (ready.port.empty() || ready.port.find_first_not_of("0123456789") != std::string::npos ||
      slash == 0 || slash == std::string::npos || slash + 1 == tokenUrl.size() ||
      ready.caFile.empty()) {
    return std::nullopt;
  }
  ready.tokenHost = tokenUrl.substr(0, slash);
  // tokenPath keeps its leading slash.
  ready.tokenPath = tokenUrl.substr(slash);
  return ready;
}

TEST(LocalCdpServerProcessTest, servesTheKitThroughAHostMappingUntilItIsStopped) {
  TempDirectory temp;
  // demo-token is the token the server accepts, and the ten-minute limit outlasts the test. The
  // Bearer value sent below is the same hex string as kDemoDigest in CdpServiceTest.
  ServerProcess server({"--ca-file", temp.file("ca.pem"), "--max-seconds", "600", "demo-token"});
  const auto ready = server.readLine();
  ASSERT_TRUE(ready);
  const auto announced = readyLineOf(*ready);
  ASSERT_TRUE(announced) << *ready;
  const auto& [baseUrl, port, tokenHost, tokenPath, caFile] = *announced;
  EXPECT_EQ(caFile, temp.file("ca.pem"));

  // As the example host does it: the token host goes to the local port, its authority is trusted.
  UrlSessionSettings::mapHost(tokenHost, "127.0.0.1:" + port);
  UrlSessionSettings::setExtraTrustedCaFile(temp.file("ca.pem"));
  const auto token = fetch(
      {.url = "https://" + tokenHost + tokenPath,
       .headers = {{"Authorization",
                    "Bearer 7c43ef5ae21d43ce2743f770c68e24def1a43ee2f416d2438410c8af7af2ff2c"}}});
  EXPECT_EQ(token.statusCode, 200);
  // The key answer must give back exactly the base URL the server announced.
  EXPECT_EQ(nlohmann::json::parse(token.body)["kestrune"]["baseUrl"], baseUrl);
  const auto info = fetch({.url = baseUrl + "/cdp/info?out=json&attributes"});
  EXPECT_EQ(info.statusCode, 200);
  EXPECT_EQ(headerOf(info, "Set-Cookie").value_or("").rfind("umdid=", 0), 0u);
  // The token path asked for on the base URL itself, with a malformed Authorization header, is
  // refused with 401.
  const auto refused = fetch({.url = baseUrl + tokenPath, .headers = {{"Authorization", "x"}}});
  EXPECT_EQ(refused.statusCode, 401);
  // The settings are process-wide, so they are cleared before any other test in the process runs.
  UrlSessionSettings::clearHostMappings();
  UrlSessionSettings::setExtraTrustedCaFile(std::nullopt);

  // One log line per request, in order: method, path without its query, status and note. The info
  // line includes a visitor part that is checked only by its prefix.
  EXPECT_EQ(server.readLine(), "GET " + tokenPath + " -> 200 SDK token accepted");
  EXPECT_TRUE(server.readLine().value_or("").starts_with("GET /cdp/info -> 200 visitor "));
  EXPECT_EQ(server.readLine(), "GET " + tokenPath + " -> 401 SDK token refused");
  // SIGTERM makes the server print "stopped" and exit with status 0.
  server.signal(SIGTERM);
  EXPECT_EQ(server.readLine(), "stopped");
  EXPECT_EQ(server.waitForExit(), 0);
}

TEST(LocalCdpServerProcessTest, endsAtItsTimeLimitAndRefusesBadArguments) {
  TempDirectory temp;
  // With a one-second limit, the server announces itself and then ends by itself.
  ServerProcess limited({"--ca-file", temp.file("ca.pem"), "--max-seconds", "1", "t"});
  EXPECT_TRUE(limited.readLine().value_or("").starts_with("listening on "));
  EXPECT_EQ(limited.readLine(), "time limit reached");
  EXPECT_EQ(limited.waitForExit(), 0);
  // The server has written its authority to --ca-file as PEM.
  std::ifstream ca(temp.file("ca.pem"));
  std::string firstLine;
  std::getline(ca, firstLine);
  EXPECT_EQ(firstLine, "-----BEGIN CERTIFICATE-----");

  // The argument lists are: nothing, a zero time limit, a non-numeric port, an unknown option, and
  // an option without its value. For each one the server writes nothing to standard output and
  // exits with 64.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                    {"--max-seconds", "0", "t"},
                                                    {"--port", "x", "t"},
                                                    {"--unknown", "t"},
                                                    {"--ca-file"}}) {
    ServerProcess refused(arguments);
    EXPECT_EQ(refused.readLine(), std::nullopt);
    EXPECT_EQ(refused.waitForExit(), 64);
  }
}

}  // namespace
