/*
 * Starts a Node.js HTTP/2 server as a child process and talks to it over two pipes. The
 * constructor writes the server key and certificate to temporary PEM files, passes their paths and
 * the options as arguments, and reads the port from the child's first output line. stats() writes
 * a "stats" line to the child's input and parses the one-line reply. The destructor closes that
 * input so the child ends, reaps it, then removes the PEM files.
 */
#include "support/Http2Server.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/TestCertificates.h"

extern char** environ;

namespace kestrune::test {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("Http2Server: ") + what);
}

template <typename Write>
std::string writePem(Write write) {
  // mkstemp replaces the XXXXXX in this buffer, which then becomes the file's returned path.
  char path[] = "/tmp/kestrune-test-h2-XXXXXX";
  const int fd = ::mkstemp(path);
  check(fd >= 0, "temporary file");
  FILE* file = ::fdopen(fd, "w");
  // Both PEM writers return 1 on success; the file is flushed and closed before the child reads
  // it.
  check(file && write(file) == 1, "PEM file");
  std::fclose(file);
  return path;
}

// One line of the child's output; waits at most 20 s for it.
std::string readLine(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    pollfd ready{fd, POLLIN, 0};
    // poll returns 1 once a byte is ready and 0 after 20000 ms, so a silent child throws; a closed
    // pipe reads 0 bytes and throws as well.
    check(::poll(&ready, 1, 20000) == 1, "no answer from node");
    check(::read(fd, &c, 1) == 1, "node ended");
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

Http2Server::Http2Server(const TestCertificates& certificates, Options options) {
  keyFile_ = writePem([&](FILE* file) {
    return PEM_write_PrivateKey(file, certificates.serverKey(), nullptr, nullptr, 0, nullptr,
                                nullptr);
  });
  certificateFile_ =
      writePem([&](FILE* file) { return PEM_write_X509(file, certificates.serverCertificate()); });
  int toChild[2];
  int fromChild[2];
  // O_CLOEXEC keeps every pipe end out of the child except the two that dup2 places on its
  // standard input and output.
  check(::pipe2(toChild, O_CLOEXEC) == 0 && ::pipe2(fromChild, O_CLOEXEC) == 0, "pipes");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  const std::string script =
      (std::filesystem::path(__FILE__).parent_path() / "Http2Server.js").string();
  std::vector<std::string> arguments = {"node",
                                        script,
                                        keyFile_,
                                        certificateFile_,
                                        std::to_string(options.streams),
                                        std::to_string(options.goawayAfter),
                                        std::to_string(options.destroyAfter)};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // posix_spawnp looks node up on PATH; the parent closes its copies of the child's ends either
  // way, so the child holds the only read end of its input.
  const int spawned = ::posix_spawnp(&process_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  input_ = toChild[1];
  output_ = fromChild[0];
  check(spawned == 0, "cannot start node (scripts/deps.sh installs it)");
  // The child's first line is the port it listens on.
  port_ = static_cast<std::uint16_t>(std::stoi(readLine(output_)));
}

Http2Server::~Http2Server() {
  ::close(input_);
  // Closing input_ above is what ends the child; waitpid then reaps it, retrying when a signal
  // interrupts.
  if (process_ > 0) {
    int status = 0;
    while (::waitpid(process_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(output_);
  ::unlink(keyFile_.c_str());
  ::unlink(certificateFile_.c_str());
}

std::string Http2Server::url(std::string_view host, std::string_view path) const {
  return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

Http2Server::Stats Http2Server::stats() const {
  static constexpr char kAsk[] = "stats\n";
  // sizeof counts the terminating NUL, hence the minus one.
  check(::write(input_, kAsk, sizeof kAsk - 1) == sizeof kAsk - 1, "node ended");
  std::istringstream line(readLine(output_));
  Stats stats;
  // The reply holds these eight numbers in this order, separated by white space.
  line >> stats.mostOpen >> stats.connections >> stats.mostConnections >> stats.openConnections >>
      stats.mostStreams >> stats.received >> stats.receivedAgain >> stats.refused;
  check(!line.fail(), "unreadable stats");
  return stats;
}

}  // namespace kestrune::test
