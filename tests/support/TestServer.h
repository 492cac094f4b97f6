#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 (an ephemeral port), plain or TLS, for transport and
// end-to-end tests. It answers every request from a script and records what it received.
//
//   kestrune::test::TestServer server;                       // plain HTTP
//   server.answer({.status = 503, .reason = "Busy", .headers = {{"X-A", "1"}, {"X-A", "2"}},
//                  .body = "later"});
//   ... send a request to server.url("/path?q=1") ...
//   server.requests()[0].method / .target / .headers / .body
//
//   kestrune::test::TestCertificates certs;
//   kestrune::test::TestServer tls(&certs);                  // HTTPS with a certificate of certs
//
// A script can also delay its answer (interrupted when the server is destroyed), or drop the
// connection without answering (closed or reset), or send raw bytes of its own. Connections are
// kept alive unless the client asks otherwise. The server adds Content-Length unless the script
// sets it (none for 1xx, 204 and 304).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestrune::test {

class TestCertificates;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  HeaderList headers;  // in the order received
  std::string body{};

  // First value of a header, names compared without regard to letter case.
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> headerValues(std::string_view name) const;
};

struct ScriptedResponse {
  int status = 200;
  std::string reason = "OK";
  HeaderList headers{};  // sent in this order; repeat a name for a repeated header
  std::string body{};
  std::chrono::milliseconds delay{0};  // wait before answering
  bool dropConnection = false;         // close the connection instead of answering
  bool resetConnection = false;        // reset the connection instead of answering
  std::optional<std::string> raw{};    // sent as it is, then the connection closes
};

class TestServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  // Plain HTTP without certificates; HTTPS presenting the certificates' server identity.
  explicit TestServer(const TestCertificates* certificates = nullptr);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Every later request gets this answer.
  void answer(ScriptedResponse response);
  // Every later request is answered by the handler (called on a connection thread).
  void setHandler(Handler handler);

  std::uint16_t port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by the path and query.
  std::string url(std::string_view pathAndQuery = "/") const;
  // The same with another host name, for clients that map it to 127.0.0.1.
  std::string url(std::string_view host, std::string_view pathAndQuery) const;

  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far (a kept-alive connection counts once).
  std::size_t connectionCount() const;
  // Waits until at least `count` requests arrived; false on time-out.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until at least `count` scripted answers (not raw bytes) were written whole; false on
  // time-out.
  bool waitForAnswers(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Connection;
  void acceptLoop();
  void serve(std::shared_ptr<Connection> connection);
  ScriptedResponse respond(const RecordedRequest& request);

  bool tls_;
  void* sslContext_ = nullptr;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::size_t connections_ = 0;
  std::size_t answers_ = 0;
  std::vector<std::shared_ptr<Connection>> open_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace kestrune::test
