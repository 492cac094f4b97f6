#pragma once

// A loopback TestServer running in a child process of its own, so that the CPU time and the
// threads of the server stay out of the process being measured. Make it before the measured
// process starts any thread: the child is forked.
//
//   kestrune::bench::ServerProcess server(
//       {.tls = true, .dnsNames = {"api.example.test"}},
//       [](const RecordedRequest&, std::uint16_t port) { return ScriptedResponse{.body = "ok"}; });
//   server.url("/path");   server.caFile();

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestServer.h"

namespace kestrune::bench {

class ServerProcess {
 public:
  struct Options {
    bool tls = false;
    // Names the server certificate holds besides 127.0.0.1 and "localhost".
    std::vector<std::string> dnsNames{};
  };
  // Runs in the child, on a connection thread of the server, with the server's port.
  using Handler =
      std::function<test::ScriptedResponse(const test::RecordedRequest&, std::uint16_t)>;

  ServerProcess(Options options, Handler handler);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  // "http(s)://<host>:<port>" followed by the path; the host defaults to 127.0.0.1.
  std::string url(std::string_view pathAndQuery) const;
  std::string url(std::string_view host, std::string_view pathAndQuery) const;
  // The PEM file of the authority that signed the server certificate (empty for plain HTTP).
  const std::string& caFile() const noexcept { return caFile_; }

 private:
  bool tls_;
  pid_t child_ = -1;
  int toChild_ = -1;
  std::uint16_t port_ = 0;
  std::string caFile_;
};

}  // namespace kestrune::bench
