#pragma once

// A real HTTP/2 server on 127.0.0.1 for transport tests: Node.js's own `http2` module running
// Http2Server.js as a child process, TLS with a certificate of the given TestCertificates. The
// client trusts it through UrlSessionSettings::setExtraTrustedCaFile(certificates.caFile()).
//
//   kestrune::test::TestCertificates certs({"h2.kestrune.test"});
//   kestrune::test::Http2Server server(certs);
//   ... send requests to server.url("h2.kestrune.test", "/gate/60/1") ...
//   server.stats().mostOpen
//
// Paths: "/gate/<n>/..." is answered once <n> such requests are open at once (every one of them
// at the latest when the server ends); "/latch/<n>/<name>/..." once <n> requests under
// "/latch/<n>/<name>/" have been open at once, and from then on at once (for a burst larger than
// <n>); "/delay/<ms>/..." after that many milliseconds; "/refuse/..." is refused unprocessed
// (REFUSED_STREAM) the first time and answered after that; any other at once; each with its path
// as the body.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::test {

class TestCertificates;

class Http2Server {
 public:
  struct Options {
    std::uint32_t streams = 0xffffffff;  // requests a connection takes at once
    // Once a connection has received this many requests, it is closed gracefully: a GOAWAY names
    // the last one processed, and the later ones are refused unprocessed. 0: never.
    std::size_t goawayAfter = 0;
    // Once a connection has received this many requests, it is destroyed, with nothing sent; the
    // requests read with the last are not processed. 0: never.
    std::size_t destroyAfter = 0;
  };

  struct Stats {
    std::size_t mostOpen = 0;         // requests open at once, at most so far
    std::size_t connections = 0;      // accepted so far
    std::size_t mostConnections = 0;  // open at once, at most so far
    std::size_t openConnections = 0;  // open now
    std::size_t mostStreams = 0;      // requests open at once on one connection, at most so far
    std::size_t received = 0;         // requests processed
    std::size_t receivedAgain = 0;    // paths processed more than once
    // Streams of a connection that the server refused before it processed a later one (a client
    // numbers them one after another). It refuses those past its limit of streams: one refused
    // last on its connection is not seen.
    std::size_t refused = 0;
  };

  explicit Http2Server(const TestCertificates& certificates, Options options);
  explicit Http2Server(const TestCertificates& certificates, std::uint32_t streams = 0xffffffff)
      : Http2Server(certificates, Options{.streams = streams}) {}
  ~Http2Server();
  Http2Server(const Http2Server&) = delete;
  Http2Server& operator=(const Http2Server&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  // "https://<host>:<port>" followed by the path, for clients that map the host to 127.0.0.1.
  std::string url(std::string_view host, std::string_view path) const;
  Stats stats() const;

 private:
  std::string keyFile_;
  std::string certificateFile_;
  pid_t process_ = -1;
  int input_ = -1;   // the child's standard input: closing it ends the child
  int output_ = -1;  // its standard output
  std::uint16_t port_ = 0;
};

}  // namespace kestrune::test
