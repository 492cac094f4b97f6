/*
 * Runs a single-threaded TLS server. Each pass, run() builds a poll set of the stop descriptor,
 * the listening socket, and one entry per connection in list order. serve() then moves each
 * connection through handshake, reading, request parsing and writing. Each Connection owns its
 * socket and SSL object and keeps its unsent answer bytes in out, so a write cut short by TLS
 * resumes on the next writable event. A connection leaves the list when serve() returns false, and
 * its destructor releases it.
 */
#include "HttpsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "HttpRequestReader.h"

namespace localcdp {

struct HttpsServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  bool handshaken = false;
  bool wantsWrite = false;  // TLS asked for the socket to become writable
  bool sentContinue = false;
  bool closeAfterWrite = false;
  HttpRequestReader reader;
  std::string out;

  // Frees the TLS state before closing the socket that state uses.
  ~Connection() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  // After a TLS step that did not complete: notes which way it waits, or that it failed (the
  // peer's close included).
  void pending(int result, bool& failed) {
    // WANT_READ needs no note, because run() polls every connection for input anyway; WANT_WRITE
    // adds POLLOUT on the next pass.
    switch (SSL_get_error(ssl, result)) {
      case SSL_ERROR_WANT_READ:
        break;
      case SSL_ERROR_WANT_WRITE:
        wantsWrite = true;
        break;
      default:
        failed = true;
        // Empties this thread's OpenSSL error queue so a leftover entry cannot affect the next
        // SSL_get_error on another connection.
        ERR_clear_error();
    }
  }
};

HttpsServer::HttpsServer(X509* certificate, EVP_PKEY* key, std::uint16_t port) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate(context, certificate) != 1 ||
      SSL_CTX_use_PrivateKey(context, key) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("cannot set up TLS with the server certificate");
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // The answer buffer may move between a write that must be retried and its retry.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  context_ = context;

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Bound to the loopback address only, so only clients on this machine can connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // With port 0 the kernel picks a port; getsockname below writes it back into address so port()
  // can report it.
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    SSL_CTX_free(context);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  port_ = ntohs(address.sin_port);
}

HttpsServer::~HttpsServer() {
  // Connections are freed first because their SSL objects were made from the context freed last.
  connections_.clear();
  ::close(listenFd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

HttpsServer::StopReason HttpsServer::run(
    const Handler& handler, int stopFd,
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    // Entry 0 is the stop descriptor and entry 1 the listener; connection i sits at entry i + 2.
    fds.push_back({stopFd, POLLIN, 0});
    // At the connection limit new clients wait in the backlog until one leaves.
    fds.push_back({connections_.size() < kMaxConnections ? listenFd_ : -1, POLLIN, 0});
    for (const auto& connection : connections_) {
      // Pending output, or a TLS step waiting to write, asks for POLLOUT; otherwise only input is
      // polled, so an idle connection does not wake the loop.
      const bool writing = connection->wantsWrite || !connection->out.empty();
      fds.push_back({connection->fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0});
    }
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return StopReason::timeLimit;
      // ceil turns 0.4 ms left into 1 ms, so the loop does not spin on zero timeouts before the
      // deadline. The 60 s cap keeps the int in range; with 90 s left, poll waits 60000 ms, then
      // 30000.
      timeout = static_cast<int>(std::min<long long>(left.count(), 60'000));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      // A signal interrupting poll only rebuilds the set and polls again.
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    // Any event on the stop descriptor ends the run; connections still open are freed by the
    // destructor.
    if (fds[0].revents) return StopReason::stopRequested;

    // Serve the connections polled above before the new one joins the list.
    std::size_t index = 2;
    // Only connections with events are served; one whose serve() returns false is erased, which
    // destroys it.
    std::erase_if(connections_, [&](const std::unique_ptr<Connection>& connection) {
      const short events = fds[index++].revents;
      return events != 0 && !serve(*connection, handler);
    });

    // At the limit fds[1] is -1, and poll reports no events for a negative descriptor.
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->ssl = SSL_new(static_cast<SSL_CTX*>(context_));
        // If the SSL object cannot be set up, the connection goes out of scope and its destructor
        // closes fd.
        if (connection->ssl && SSL_set_fd(connection->ssl, fd) == 1) {
          SSL_set_accept_state(connection->ssl);
          // The client may already have sent its hello.
          if (serve(*connection, handler)) connections_.push_back(std::move(connection));
        }
      }
    }
  }
}

// Moves one connection as far as its socket allows; false when it is finished.
bool HttpsServer::serve(Connection& connection, const Handler& handler) {
  bool failed = false;
  // Cleared on each call; only a TLS step of this call that waits to write sets it again.
  connection.wantsWrite = false;
  if (!connection.handshaken) {
    const int result = SSL_do_handshake(connection.ssl);
    if (result != 1) {
      connection.pending(result, failed);
      // A handshake waiting for data keeps the connection; a failed one ends it.
      return !failed;
    }
    connection.handshaken = true;
  }

  bool peerDone = false;
  char chunk[16384];
  // Reads until TLS has nothing more, since data already decrypted inside OpenSSL would not wake
  // the next poll. Once a closing answer is queued, nothing more is read.
  while (!connection.closeAfterWrite) {
    const int got = SSL_read(connection.ssl, chunk, sizeof chunk);
    if (got > 0) {
      connection.reader.append(std::string_view(chunk, static_cast<std::size_t>(got)));
      continue;
    }
    // peerDone is set on close or error; answers already queued are still written before the
    // connection is dropped.
    connection.pending(got, peerDone);
    break;
  }

  while (!connection.closeAfterWrite) {
    const auto result = connection.reader.next();
    if (result == HttpRequestReader::Result::ready) {
      const HttpRequest& request = connection.reader.request();
      const auto close = request.header("Connection");
      // HTTP/1.0 always closes; HTTP/1.1 closes only when the Connection value is exactly "close",
      // compared with case.
      const bool keepAlive = request.version == "HTTP/1.1" && !(close && *close == "close");
      connection.out += serialize(handler(request), keepAlive);
      connection.closeAfterWrite = !keepAlive;
      // Cleared so the next request on this connection can get its own 100 Continue.
      connection.sentContinue = false;
    } else if (result == HttpRequestReader::Result::invalid) {
      // An invalid request is answered with the reader's status, and the connection then closes.
      connection.out += serialize({.status = connection.reader.errorStatus()}, false);
      connection.closeAfterWrite = true;
    } else {
      // Sent once per request, when its head asked for it and the body is still missing.
      if (connection.reader.awaitsBodyAfterContinue() && !connection.sentContinue) {
        connection.out += "HTTP/1.1 100 Continue\r\n\r\n";
        connection.sentContinue = true;
      }
      break;
    }
  }

  while (!connection.out.empty()) {
    const int sent =
        SSL_write(connection.ssl, connection.out.data(), static_cast<int>(connection.out.size()));
    if (sent <= 0) {
      // On WANT_WRITE the rest stays in out for the next writable event; a failure drops the
      // connection.
      connection.pending(sent, failed);
      if (failed) return false;
      break;
    }
    connection.out.erase(0, static_cast<std::size_t>(sent));
  }
  if (connection.out.empty() && connection.closeAfterWrite) {
    // Sends the TLS close notice without waiting for the peer's, after which the caller frees the
    // connection.
    SSL_shutdown(connection.ssl);
    return false;
  }
  // A connection whose peer closed or failed is dropped once its queued answers are written.
  return !peerDone;
}

}  // namespace localcdp
