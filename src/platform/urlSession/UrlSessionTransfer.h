#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/urlSession/UrlSession.h"
#include "platform/urlSession/UrlSessionAnswer.h"
#include "platform/urlSession/UrlSessionConnection.h"
#include "platform/urlSession/UrlSessionHandlePool.h"
#include "platform/urlSession/UrlSessionHeaderLines.h"
#include "platform/urlSession/UrlSessionTrustStore.h"

namespace kestrune::platform {

// One request of the URL session on the engine thread, across the redirects it follows.
class UrlSessionTransfer {
 public:
  using HostMappings = std::vector<std::pair<std::string, std::string>>;
  using ConnectionState = UrlSessionConnection::State;
  // Told of each exchange's connection just before its request is sent.
  class ConnectionListener {
   public:
    // `connection` names it among the connections open now; `multiplexes` when it carries
    // several exchanges at once (HTTP/2); `state` is null for a connection without TLS.
    virtual void connected(CURL* easy, const std::string& connection, bool multiplexes,
                           const std::shared_ptr<ConnectionState>& state) = 0;

   protected:
    ~ConnectionListener() = default;
  };

  UrlSessionTransfer(std::shared_ptr<const UrlRequest> request, UrlSession::Completion completion,
                     std::shared_ptr<const UrlSession::Trust> trust);
  ~UrlSessionTransfer();
  UrlSessionTransfer(const UrlSessionTransfer&) = delete;
  UrlSessionTransfer& operator=(const UrlSessionTransfer&) = delete;

  // False, with the completion run, when the request cannot be sent at all.
  bool sendable();
  // The host mappings as they were when the request was made: it connects by them, redirects
  // included.
  const HostMappings& hostMappings() const noexcept { return mappings_; }
  // Makes the current URL's exchange connect where the host mappings say, under the trust of
  // now, and makes the key() that libcurl tells its connections apart by: `host` (scheme, host
  // name, port and connect-to entry, as the admission read them) and that trust (the
  // authorities' generation and the session's handler). Only exchanges of one key share a
  // connection.
  void route(const std::string& host);
  const std::string& key() const noexcept { return key_; }
  // Whether the trust it was routed under is still the current one: a change applies to every
  // exchange that has not started yet, so a stale one is routed again.
  bool trustIsCurrent() const;
  // Prepares the exchange with the current URL on a handle of the pool, which gets it back when
  // the exchange ends; nullptr when it has already failed. Without `mayConnect` it may only use a
  // connection open already.
  CURL* begin(UrlSessionHandlePool& pool, ConnectionListener& listener, bool mayConnect);
  // The exchange ended because it would have opened a connection without `mayConnect`: nothing
  // was sent, and the completion has not run.
  bool declinedConnection() const noexcept { return declined_; }
  // Ends the current exchange; true when the transfer is to begin() again (a redirect to follow,
  // or a request the server never acted on to send again), otherwise the completion has run.
  bool finish(CURLcode code);
  void fail(const std::string& message, UrlSessionError::Code code = UrlSessionError::Code::failed);

  // The URL of the current exchange: the request's until a redirect is followed.
  const std::string& url() const noexcept {
    return redirects_ > 0 ? redirectedUrl_ : request_->url;
  }
  std::chrono::steady_clock::time_point started() const noexcept { return started_; }
  // The end of the whole-request time, counted from the transfer's making; none for a time-out
  // of zero, or one too long for the clock to count.
  std::optional<std::chrono::steady_clock::time_point> deadline() const noexcept {
    return deadline_;
  }

 private:
  // No exception leaves a callback of the engine: a failure is recorded in failure_ and ends the
  // exchange.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  static int onPreRequest(void* self, char*, char*, int, int) noexcept;
  static int onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* self) noexcept;
  // libcurl is about to send the exchange again: whether the server never acted on it.
  bool neverProcessed() const;
  static curl_socket_t onOpenSocket(void* self, curlsocktype purpose,
                                    curl_sockaddr* address) noexcept;
  static CURLcode onSslContext(CURL* easy, void* sslContext, void* self);
  // Gives the handle back to the pool: kept set up after an answer, reset after a decline, and
  // dropped after any other failure (UrlSessionHandlePool::drop).
  void release();
  // The options that are the same for every exchange, on a handle at its defaults.
  static void setUp(CURL* easy);
  std::chrono::milliseconds remaining() const;
  // Runs the completion, once, in the process that made the transfer.
  void complete(UrlSession::Result result);
  struct Redirect {
    std::string target;
    bool sameOrigin;  // same scheme, host and port as the URL it leaves
  };
  // The redirect to follow next, or nothing when the response is the answer.
  std::optional<Redirect> redirect() const;

  std::shared_ptr<const UrlRequest> request_;
  UrlSession::Completion completion_;
  std::shared_ptr<const UrlSession::Trust> trust_;
  std::shared_ptr<const UrlSessionTrustStore::Authorities> authorities_;  // of the exchange
  std::string trustName_;  // the CA folder option that carries the trust to libcurl
  std::string key_;        // of the exchange's connection (route())
  // Why the certificate check of the exchange's new connection failed, if it says more than
  // the engine's text; shared with the connection, which may outlive the transfer.
  std::shared_ptr<std::string> trustFailure_;
  std::chrono::steady_clock::time_point started_;
  unsigned process_;  // that made it, counted in forks
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  HostMappings mappings_;
  std::string redirectedUrl_;  // the target of the last redirect followed
  int redirects_ = 0;
  bool dropCredentials_ = false;
  UrlSessionAnswer answer_;
  UrlSessionHandlePool* pool_ = nullptr;
  ConnectionListener* listener_ = nullptr;
  bool mayConnect_ = true;
  bool declined_ = false;
  CURL* easy_ = nullptr;
  bool answered_ = false;  // the current exchange ended with an answer
  UrlSessionHeaderLines headerLines_;
  curl_slist* connectTo_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
  std::string failure_;  // why a callback of ours ended the exchange
  int attempts_ = 0;     // of the current exchange
  // What libcurl said of the exchange's stream: its number, and that the server refused it.
  std::uint32_t streamId_ = 0;
  bool refused_ = false;
  std::shared_ptr<ConnectionState> connection_;  // of a multiplexed exchange, once sent
  bool resend_ = false;  // the exchange ended unsent by the server: begin() sends it again
  int resends_ = 0;
};

}  // namespace kestrune::platform
