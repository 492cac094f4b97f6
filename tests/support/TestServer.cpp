/*
 * Runs a loopback HTTP/1.1 server, plain or over TLS, that answers from a replaceable handler and
 * records every request it receives for tests to inspect. The constructor binds an ephemeral port
 * and starts an acceptor thread. Each accepted socket gets its own thread running serve, which
 * loops through readRequest, respond and a written answer while the connection stays open. One
 * mutex guards the handler, the recorded requests, the counters and the open connections, and one
 * condition variable wakes waiters on each change. The destructor sets stopping_, shuts open
 * sockets, wakes the acceptor through a pipe, then joins all threads before closing descriptors.
 */
#include "support/TestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "core/data/remote/rest/client/HeaderText.h"
#include "support/TestCertificates.h"

namespace kestrune::test {

using headerText::equalsIgnoringCase;
using headerText::trim;

// Scans in received order, so a repeated header yields its earliest value; headerValues below
// collects every one of them.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) values.push_back(value);
  }
  return values;
}

// One accepted connection: a socket, and the TLS session over it for an HTTPS server.
struct TestServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string buffer;

  ~Connection() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  // Reads more bytes into the buffer; false at the end of the stream or on an error.
  bool fill() {
    char chunk[16384];
    const int got = ssl ? SSL_read(ssl, chunk, sizeof chunk)
                        : static_cast<int>(::recv(fd, chunk, sizeof chunk, 0));
    // Zero means the peer closed the connection and a negative count means an error; both end the
    // read, and the caller treats that as the peer having gone.
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  bool writeAll(std::string_view data) {
    while (!data.empty()) {
      const int sent = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                           : static_cast<int>(::send(fd, data.data(), data.size(), MSG_NOSIGNAL));
      if (sent <= 0) return false;
      // A partial write advances the view by the count sent, and the loop sends the remainder.
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Reads one request; nullopt when the peer closed the connection or sent garbage.
  std::optional<RecordedRequest> readRequest(const std::function<bool(std::string_view)>& expect) {
    std::size_t end;
    // Bytes after the blank line may be body or a pipelined next request; they stay buffered for
    // the steps below.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    RecordedRequest request;
    std::string_view head(buffer.data(), end);
    const auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto firstBlank = requestLine.find(' ');
    // For "GET /a?b=1 HTTP/1.1", firstBlank is 3 and secondBlank is 10, so the target is substr(4,
    // 6) = "/a?b=1".
    const auto secondBlank = requestLine.find(' ', firstBlank + 1);
    if (firstBlank == std::string_view::npos || secondBlank == std::string_view::npos) {
      return std::nullopt;
    }
    request.method = std::string(requestLine.substr(0, firstBlank));
    request.target = std::string(requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1));
    std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
    while (!rest.empty()) {
      const auto next = rest.find("\r\n");
      const std::string_view line = rest.substr(0, next);
      const auto colon = line.find(':');
      // Lines without a colon are skipped; names keep their letter case as sent, and values are
      // trimmed.
      if (colon != std::string_view::npos) {
        request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
      }
      rest = next == std::string_view::npos ? "" : rest.substr(next + 2);
    }
    // Drops the header block and its four-byte terminator so the buffer now starts at the body.
    buffer.erase(0, end + 4);
    // Runs before the body is read, so a 100-continue client gets its interim answer before it
    // sends the body.
    if (auto expectation = request.header("Expect"); expectation && !expect(*expectation)) {
      return std::nullopt;
    }
    // Without Content-Length the body is taken as empty.
    std::size_t length = 0;
    if (auto contentLength = request.header("Content-Length")) {
      length = std::stoul(*contentLength);
    }
    while (buffer.size() < length) {
      if (!fill()) return std::nullopt;
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return request;
  }
};

TestServer::TestServer(const TestCertificates* certificates) : tls_(certificates != nullptr) {
  // TLS writes to a peer that has gone away must fail, not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  if (tls_) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    X509* intermediate = certificates->intermediateCertificate();
    // SSL_CTX_free accepts a null context, so a failed SSL_CTX_new also ends up here.
    if (!context || SSL_CTX_use_certificate(context, certificates->serverCertificate()) != 1 ||
        SSL_CTX_use_PrivateKey(context, certificates->serverKey()) != 1 ||
        (intermediate && SSL_CTX_add1_chain_cert(context, intermediate) != 1)) {
      SSL_CTX_free(context);
      throw std::runtime_error("test server: TLS context");
    }
    sslContext_ = context;
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back into port_.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listenFd_ < 0 ||
      ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wakeFd_, O_CLOEXEC) != 0) {
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestServer::~TestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting the sockets makes blocked reads in serve threads return, so their loops end.
    for (const auto& connection : open_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  changed_.notify_all();
  // One byte on the pipe makes fds[1] readable in acceptLoop.
  [[maybe_unused]] auto written = ::write(wakeFd_[1], "x", 1);
  // The acceptor is joined first because acceptLoop appends to threads_.
  acceptor_.join();
  // No new connection thread starts once the acceptor has stopped.
  for (auto& thread : threads_) thread.join();
  ::close(listenFd_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
}

void TestServer::answer(ScriptedResponse response) {
  // Every later request gets a copy of this same response.
  setHandler([response = std::move(response)](const RecordedRequest&) { return response; });
}

void TestServer::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::string TestServer::url(std::string_view pathAndQuery) const {
  return url("127.0.0.1", pathAndQuery);
}

std::string TestServer::url(std::string_view host, std::string_view pathAndQuery) const {
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(port_) + std::string(pathAndQuery);
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t TestServer::connectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool TestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // changed_ is notified by respond after each recorded request; the predicate also covers
  // spurious wake-ups.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool TestServer::waitForAnswers(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return answers_ >= count; });
}

void TestServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake pipe is checked first, so stopping wins even while a connection waits to be
    // accepted.
    if (fds[1].revents) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard lock(mutex_);
    // Rechecked under the lock so no thread is added once shutdown has begun; returning drops the
    // connection, whose destructor closes the socket.
    if (stopping_) return;
    ++connections_;
    open_.push_back(connection);
    threads_.emplace_back([this, connection] { serve(connection); });
  }
}

ScriptedResponse TestServer::respond(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // The handler is copied under the lock and called outside it, so a slow handler never blocks
    // other connections or setHandler.
    handler = handler_;
  }
  changed_.notify_all();
  // Without a handler the answer is a default ScriptedResponse: 200 OK with an empty body.
  return handler ? handler(request) : ScriptedResponse{};
}

void TestServer::serve(std::shared_ptr<Connection> connection) {
  if (tls_) {
    connection->ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
    SSL_set_fd(connection->ssl, connection->fd);
    if (SSL_accept(connection->ssl) != 1) {
      ERR_clear_error();
      return;  // e.g. the client refused the certificate
    }
  }
  // Expect values other than 100-continue pass without an interim answer; 100-continue fails only
  // if writing the interim answer fails.
  const auto expect = [&](std::string_view value) {
    return !equalsIgnoringCase(value, "100-continue") ||
           connection->writeAll("HTTP/1.1 100 Continue\r\n\r\n");
  };
  bool reset = false;
  while (auto request = connection->readRequest(expect)) {
    const ScriptedResponse response = respond(*request);
    if (response.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      // Returns true once the destructor sets stopping_, which ends the connection without an
      // answer.
      if (changed_.wait_for(lock, response.delay, [this] { return stopping_; })) break;
    }
    if (response.resetConnection) {
      // Closing with a zero linger time sends a reset instead of an orderly end.
      const linger noLinger{1, 0};
      ::setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
      // Skips the orderly shutdown below, so the final close sends the reset.
      reset = true;
      break;
    }
    if (response.dropConnection) break;
    if (response.raw) {
      connection->writeAll(*response.raw);
      break;
    }
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
      hasLength = hasLength || equalsIgnoringCase(name, "Content-Length");
      out += name + ": " + value + "\r\n";
    }
    // 1xx, 204 and 304 answers never carry a body or an added Content-Length.
    const bool bodyless = response.status < 200 || response.status == 204 || response.status == 304;
    if (!hasLength && !bodyless)
      out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "\r\n";
    // A HEAD answer keeps its Content-Length header but leaves out the body.
    if (request->method != "HEAD" && !bodyless) out += response.body;
    if (!connection->writeAll(out)) break;
    {
      std::lock_guard lock(mutex_);
      // Counted only after the whole answer was written; raw bytes and dropped connections are not
      // counted.
      ++answers_;
    }
    changed_.notify_all();
    if (auto close = request->header("Connection"); close && equalsIgnoringCase(*close, "close")) {
      break;
    }
  }
  // Clears this thread's OpenSSL error queue so stale errors do not affect later calls on the
  // thread.
  if (connection->ssl) ERR_clear_error();
  std::lock_guard lock(mutex_);
  if (!reset) ::shutdown(connection->fd, SHUT_RDWR);
  // The socket closes and the TLS session is freed when the last shared_ptr to the connection goes
  // away.
  std::erase(open_, connection);
}

}  // namespace kestrune::test
