#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestrune::platform {

using UrlHeaders = std::vector<std::pair<std::string, std::string>>;

struct UrlRequest {
  std::string method = "GET";
  std::string url;
  UrlHeaders headers{};  // sent in this order; an empty value is sent as an empty header
  std::optional<std::string> body{};
  // The whole exchange, redirects included; zero means no limit.
  std::chrono::milliseconds timeout{0};
};

struct UrlResponse {
  int statusCode = 0;
  std::string reason;
  UrlHeaders headers;  // every value, in the order received
  std::string body;
  std::string method;  // of the request
  std::string url;     // the URL that gave this answer (after redirects)
};

struct UrlSessionError {
  enum class Code { timedOut, failed };
  Code code = Code::failed;
  std::string message;  // the engine's own text
};

// The URL session: requests go to one process-wide HTTP engine thread that keeps connections alive,
// keeps no cookies and always verifies TLS peers and host names. Redirects are followed for GET
// and HEAD only, never from https to http and at most 20 times; any other 3xx is the answer.
class UrlSession {
 public:
  enum class TrustDisposition { performDefaultHandling, cancel };
  // Called on the engine thread at each TLS server-trust evaluation, with the URL's host name.
  using ServerTrustHandler = std::function<TrustDisposition(const std::string& host)>;
  using Result = std::variant<UrlResponse, UrlSessionError>;
  // Called once, on the engine thread; must not throw.
  using Completion = std::function<void(Result)>;
  // A session's trust handler and the number that tells it from every other session's in the
  // process (zero for all sessions without one): a connection is used only by requests of the
  // trust it was verified under.
  struct Trust {
    ServerTrustHandler handler;
    std::uint64_t identity = 0;
  };

  explicit UrlSession(ServerTrustHandler trustHandler = nullptr);

  // Sets HTTP up for the process and parses the trusted authorities on the background pool,
  // beside the caller's own work, so that neither waits for the other before the first request;
  // a failure shows again on that request.
  static void prepare();

  // Returns at once; the completion runs on the engine thread.
  void send(UrlRequest request, Completion completion) const;
  // The same for a request that may be sent again later, without copying it.
  void send(std::shared_ptr<const UrlRequest> request, Completion completion) const;

 private:
  std::shared_ptr<const Trust> trust_;
};

}  // namespace kestrune::platform
