#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "HttpMessage.h"

namespace localcdp {

// An HTTPS/1.1 server on 127.0.0.1 that serves every connection from one thread: a poll loop over
// non-blocking sockets, so the request handler needs no locks and a stop request is seen at once.
class HttpsServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  enum class StopReason { stopRequested, timeLimit };

  static constexpr std::size_t kMaxConnections = 64;

  // Listens on 127.0.0.1:port (0 picks a free port), presenting the certificate and its key.
  HttpsServer(X509* certificate, EVP_PKEY* key, std::uint16_t port);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const noexcept { return port_; }

  // Serves until `stopFd` becomes readable or the deadline passes.
  StopReason run(const Handler& handler, int stopFd,
                 std::optional<std::chrono::steady_clock::time_point> deadline);

 private:
  struct Connection;
  bool serve(Connection& connection, const Handler& handler);

  void* context_ = nullptr;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace localcdp
