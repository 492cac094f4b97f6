/*
 * Forks a child that runs a TestServer and talks to the parent through two pipes. The child writes
 * one line, "port caFile\n", up the first pipe, then blocks reading the second. The parent reads
 * that line to learn the port and the CA file, and keeps only the write end of the second pipe.
 * Closing that end in the destructor makes the child's read return end of file, so the child exits
 * and waitpid reaps it.
 */
#include "ServerProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "support/TestCertificates.h"

namespace kestrune::bench {

namespace {

// Serves until the parent closes its end of the pipe (or dies), then ends the child.
[[noreturn]] void serve(const ServerProcess::Options& options, ServerProcess::Handler handler,
                        int fromParent, int toParent) {
  // Stays 0 unless the ready line cannot be written whole or setup throws; it becomes the child's
  // exit status.
  int status = 0;
  try {
    std::unique_ptr<test::TestCertificates> certificates;
    if (options.tls) certificates = std::make_unique<test::TestCertificates>(options.dnsNames);
    test::TestServer server(certificates.get());
    const std::uint16_t port = server.port();
    server.setHandler([handler = std::move(handler), port](const test::RecordedRequest& request) {
      return handler(request, port);
    });
    const std::string ready =
        std::to_string(port) + " " + (certificates ? certificates->caFile() : "") + "\n";
    if (::write(toParent, ready.data(), ready.size()) != static_cast<ssize_t>(ready.size())) {
      status = 1;
    }
    ::close(toParent);
    char byte = 0;
    while (status == 0) {
      // Only end of file or an error other than EINTR ends the wait; bytes that arrive are
      // ignored.
      const ssize_t got = ::read(fromParent, &byte, 1);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "server process: %s\n", error.what());
    status = 1;
  }
  // _exit does not flush stdio, so stderr is flushed by hand; the server and certificates were
  // already destroyed when the try block ended.
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace

ServerProcess::ServerProcess(Options options, Handler handler) : tls_(options.tls) {
  int down[2];
  int up[2];
  if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) {
    throw std::runtime_error("server process: pipe");
  }
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("server process: fork");
  // serve never returns, so only the parent goes past this block.
  if (child_ == 0) {
    ::close(down[1]);
    ::close(up[0]);
    serve(options, std::move(handler), down[0], up[1]);
  }
  ::close(down[0]);
  ::close(up[1]);
  toChild_ = down[1];
  // The ready line is read byte by byte up to the newline. If the child ends before writing it,
  // the line stays empty and the blank check throws. For "41234 /tmp/ca.pem" the port is 41234 and
  // that file is the CA; plain HTTP sends "41234 " and caFile_ stays empty.
  std::string line;
  char byte = 0;
  while (::read(up[0], &byte, 1) == 1 && byte != '\n') line += byte;
  ::close(up[0]);
  const auto blank = line.find(' ');
  if (blank == std::string::npos) throw std::runtime_error("server process did not start");
  port_ = static_cast<std::uint16_t>(std::stoul(line.substr(0, blank)));
  caFile_ = line.substr(blank + 1);
}

ServerProcess::~ServerProcess() {
  ::close(toChild_);
  int status = 0;
  // waitpid is retried only when a signal interrupted it.
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string ServerProcess::url(std::string_view pathAndQuery) const {
  return url("127.0.0.1", pathAndQuery);
}

std::string ServerProcess::url(std::string_view host, std::string_view pathAndQuery) const {
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(port_) + std::string(pathAndQuery);
}

}  // namespace kestrune::bench
