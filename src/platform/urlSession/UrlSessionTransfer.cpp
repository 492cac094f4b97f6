#include "platform/urlSession/UrlSessionTransfer.h"

#include <kestrune/platform/UrlSessionSettings.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>

#include "platform/threads/ForkGate.h"
#include "platform/urlSession/UrlParts.h"
#include "platform/urlSession/UrlSessionText.h"
#include "platform/urlSession/UrlSessionTrustCheck.h"
#include "platform/urlSession/UrlSessionTrustStore.h"

namespace kestrune::platform {

namespace {

using urlSessionText::equalsIgnoringCase;
using urlSessionText::hasLineBreak;

constexpr int kMaxRedirects = 20;
// Sending again what the server never acted on costs a connection at most each time, but a
// server that refused every stream would take connections until the time-out, or forever.
constexpr int kMaxResends = 100;

}  // namespace

UrlSessionTransfer::UrlSessionTransfer(std::shared_ptr<const UrlRequest> request,
                                       UrlSession::Completion completion,
                                       std::shared_ptr<const UrlSession::Trust> trust)
    : request_(std::move(request)),
      completion_(std::move(completion)),
      trust_(std::move(trust)),
      started_(std::chrono::steady_clock::now()),
      process_(ForkGate::generation()),
      mappings_(UrlSessionSettings::hostMappings()) {
  using Clock = std::chrono::steady_clock;
  const auto timeout = request_->timeout;
  // A time-out past what the clock can count from now is no limit, not an overflow.
  if (timeout.count() > 0 && timeout < std::chrono::duration_cast<std::chrono::milliseconds>(
                                           Clock::time_point::max() - started_)) {
    deadline_ = started_ + timeout;
  }
}

UrlSessionTransfer::~UrlSessionTransfer() {
  release();
  curl_slist_free_all(connectTo_);
}

void UrlSessionTransfer::release() {
  if (!easy_) return;
  if (answered_ || declined_) {
    // A declined exchange never reached a connection: a reset clears all it left.
    pool_->give(easy_, answered_);
  } else {
    pool_->drop(easy_);
  }
  easy_ = nullptr;
}

std::chrono::milliseconds UrlSessionTransfer::remaining() const {
  if (!deadline_) return std::chrono::milliseconds(0);
  return std::max(
      std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now()),
      std::chrono::milliseconds(1));
}

bool UrlSessionTransfer::sendable() {
  for (const auto& [name, value] : request_->headers) {
    if (name.empty() || hasLineBreak(name) || hasLineBreak(value) ||
        name.find(':') != std::string::npos) {
      fail("invalid header \"" + name + "\"");
      return false;
    }
  }
  return true;
}

void UrlSessionTransfer::route(const std::string& host) {
  curl_slist_free_all(connectTo_);
  connectTo_ = nullptr;
  for (const auto& [name, address] : mappings_) {
    const bool namesPort = UrlParts::addressNamesPort(address);
    connectTo_ =
        curl_slist_append(connectTo_, (name + "::" + address + (namesPort ? "" : ":")).c_str());
  }
  authorities_ = UrlSessionTrustStore::shared().current();
  // libcurl keeps a TLS connection for later exchanges (HTTP/1.1 reuse and HTTP/2 streams alike)
  // only when their CA folder option is the same string (Curl_ssl_config_matches), so the option
  // names the trust: the generation of the authorities and the session's handler. libcurl only
  // records the folder in the connection's own store, which the certificate check never asks;
  // under /dev/null no such folder can exist.
  trustName_ = "/dev/null/kestrune-trust/" + std::to_string(authorities_->generation()) + "/" +
               std::to_string(trust_->identity);
  key_.assign(host).append(1, ' ').append(trustName_);
}

bool UrlSessionTransfer::trustIsCurrent() const {
  return UrlSessionTrustStore::shared().current() == authorities_;
}

CURL* UrlSessionTransfer::begin(UrlSessionHandlePool& pool, ConnectionListener& listener,
                                bool mayConnect) {
  release();
  answered_ = false;
  pool_ = &pool;
  listener_ = &listener;
  mayConnect_ = mayConnect;
  declined_ = false;
  streamId_ = 0;
  refused_ = false;
  resend_ = false;
  connection_.reset();
  errorText_[0] = '\0';
  failure_.clear();
  attempts_ = 0;
  answer_.reset(UrlSessionSettings::maximumAnswerSize());
  const auto handle = pool.take();
  easy_ = handle.easy;
  if (!easy_) {
    fail("cannot create a transfer");
    return nullptr;
  }
  CURL* e = easy_;
  // First: nothing is to write into the buffer of an earlier transfer.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText_);
  if (!handle.setUp) setUp(e);
  // Every option below is set for every exchange, to this request's value or back to the
  // default, so that nothing of an earlier request on a kept handle reaches this one.
  curl_easy_setopt(e, CURLOPT_URL, url().c_str());
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
  curl_easy_setopt(e, CURLOPT_CAPATH, trustName_.c_str());
  trustFailure_.reset();
  // libcurl tells what became of an HTTP/2 stream only in its trace (see onDebug), which costs
  // a formatted line for each step: on for exchanges on a multiplexed connection only.
  curl_easy_setopt(e, CURLOPT_VERBOSE, mayConnect ? 0L : 1L);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(answer_.limit()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining().count()));

  // A plain GET first (the body option makes it a POST, the last one a GET again).
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  const std::string& method = request_->method;
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (request_->body || method == "POST") {
      // The request outlives the exchange, so the engine reads the body where it is.
      static const char kNoBody[] = "";
      const char* body = request_->body ? request_->body->data() : kNoBody;
      const std::size_t size = request_->body ? request_->body->size() : 0;
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body);
    }
  }

  // Only the request's own headers go out: the engine's defaults are switched off.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerLines_.list(request_->headers, dropCredentials_));

  curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo_);
  return e;
}

void UrlSessionTransfer::setUp(CURL* e) {
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // The engine reads no authorities of its own: the certificate check verifies over the store
  // parsed once (the folder option carries the trust of the exchange, see useCurrentTrust).
  curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  // A resumed session brings no certificate, so the trust hook would not see that connection.
  curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &UrlSessionTransfer::onSslContext);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &UrlSessionTransfer::onHeader);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &UrlSessionTransfer::onBody);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &UrlSessionTransfer::onPreRequest);
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &UrlSessionTransfer::onDebug);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &UrlSessionTransfer::onOpenSocket);
}

CURLcode UrlSessionTransfer::onSslContext(CURL*, void* sslContext, void* self) {
  auto* transfer = static_cast<UrlSessionTransfer*>(self);
  auto* context = static_cast<SSL_CTX*>(sslContext);
  auto parts = UrlParts::of(transfer->url());
  transfer->trustFailure_ = std::make_shared<std::string>();
  if (!UrlSessionTrustCheck::install(context, transfer->trust_, parts ? parts->host : std::string(),
                                     transfer->authorities_, transfer->trustFailure_)) {
    return CURLE_SSL_CONNECT_ERROR;
  }
  return UrlSessionConnection::attach(context) ? CURLE_OK : CURLE_SSL_CONNECT_ERROR;
}

std::size_t UrlSessionTransfer::onHeader(char* data, std::size_t size, std::size_t count,
                                         void* self) noexcept {
  auto* transfer = static_cast<UrlSessionTransfer*>(self);
  const std::size_t length = size * count;
  try {
    const bool statusLine = transfer->answer_.expectsStatusLine();
    if (!transfer->answer_.readHeaderLine(std::string_view(data, length), transfer->failure_)) {
      return 0;
    }
    // The server's settings come before any answer: read by now, if the record that brought
    // them went unseen.
    if (statusLine && transfer->connection_) transfer->connection_->settingsRead = true;
    return length;
  } catch (const std::bad_alloc&) {
    transfer->failure_ = "out of memory while reading the answer";
  } catch (...) {
    transfer->failure_ = "unreadable answer header";
  }
  return 0;
}

std::size_t UrlSessionTransfer::onBody(char* data, std::size_t size, std::size_t count,
                                       void* self) noexcept {
  auto* transfer = static_cast<UrlSessionTransfer*>(self);
  const std::size_t length = size * count;
  return transfer->answer_.readBody(transfer->easy_, std::string_view(data, length),
                                    transfer->failure_)
             ? length
             : 0;
}

namespace {

// The number right after `name` in a line of libcurl's trace.
std::optional<std::uint32_t> numberAfter(std::string_view line, std::string_view name) {
  const auto at = line.find(name);
  if (at == line.npos) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (auto i = at + name.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    if (++digits > 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
  }
  if (digits == 0 || value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

int UrlSessionTransfer::onPreRequest(void* self, char* remoteIp, char* localIp, int remotePort,
                                     int localPort) noexcept {
  auto* transfer = static_cast<UrlSessionTransfer*>(self);
  // libcurl sends a request again on a new connection when a reused one closed before any answer
  // byte, and when an HTTP/2 server refused its stream, and its API tells neither apart. The
  // server may have acted on the first kind, so libcurl's resend never goes out: the exchange
  // ends here, and one that the server never acted on is sent again through the admission, in
  // its place and within its limits (finish()).
  if (transfer->attempts_++ > 0) {
    transfer->resend_ = transfer->neverProcessed();
    transfer->failure_ = "the connection closed before an answer arrived";
    return CURL_PREREQFUNC_ABORT;
  }
  try {
    auto connected =
        UrlSessionConnection::of(transfer->easy_, remoteIp, remotePort, localIp, localPort);
    if (connected.multiplexes) {
      curl_easy_setopt(transfer->easy_, CURLOPT_VERBOSE, 1L);
      transfer->connection_ = std::move(connected.state);
    }
    transfer->listener_->connected(transfer->easy_, connected.name, connected.multiplexes,
                                   transfer->connection_);
  } catch (...) {
    transfer->failure_ = "out of memory while sending the request";
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// libcurl 7.88 tells what became of an HTTP/2 stream only in these lines of its trace. A line
// missing or worded otherwise makes the request fail rather than go out twice.
int UrlSessionTransfer::onDebug(CURL*, curl_infotype type, char* data, std::size_t size,
                                void* self) noexcept {
  if (type != CURLINFO_TEXT) return 0;
  auto* transfer = static_cast<UrlSessionTransfer*>(self);
  const std::string_view line(data, size);
  if (line.starts_with("Using Stream ID: ")) {
    transfer->streamId_ = numberAfter(line, "Using Stream ID: ").value_or(0);
  } else if (line.starts_with("REFUSED_STREAM, retrying a fresh connect")) {
    // Said only of a stream refused in this exchange: a handle whose exchange failed is dropped
    // (release()), since nothing else clears libcurl's mark of a refused stream. libcurl closes
    // the connection.
    transfer->refused_ = true;
    if (transfer->connection_) transfer->connection_->closing = true;
  } else if (line.starts_with("recveived GOAWAY, ") || line.starts_with("received GOAWAY, ")) {
    // The streams above the last one were never processed (RFC 9113, 6.8).
    if (auto* connection = transfer->connection_.get()) {
      connection->closing = true;
      if (const auto last = numberAfter(line, "last_stream=")) {
        connection->lastProcessed = std::min(connection->lastProcessed.value_or(*last), *last);
      }
    }
  }
  return 0;
}

bool UrlSessionTransfer::neverProcessed() const {
  if (refused_) return true;
  return streamId_ > 0 && connection_ && connection_->lastProcessed &&
         streamId_ > *connection_->lastProcessed;
}

curl_socket_t UrlSessionTransfer::onOpenSocket(void* self, curlsocktype,
                                               curl_sockaddr* address) noexcept {
  auto* transfer = static_cast<UrlSessionTransfer*>(self);
  if (transfer->attempts_ > 0) {
    // libcurl's resend of a request already sent (see onPreRequest): it opens no connection.
    transfer->resend_ = transfer->neverProcessed();
    transfer->failure_ = "the connection closed before an answer arrived";
    return CURL_SOCKET_BAD;
  }
  if (!transfer->mayConnect_) {
    transfer->declined_ = true;
    return CURL_SOCKET_BAD;
  }
  // What libcurl does without this callback.
  return ::socket(address->family, address->socktype, address->protocol);
}

std::optional<UrlSessionTransfer::Redirect> UrlSessionTransfer::redirect() const {
  constexpr std::array<int, 5> kRedirects = {301, 302, 303, 307, 308};
  if (request_->method != "GET" && request_->method != "HEAD") return std::nullopt;
  if (std::find(kRedirects.begin(), kRedirects.end(), answer_.response().statusCode) ==
      kRedirects.end()) {
    return std::nullopt;
  }
  if (redirects_ >= kMaxRedirects) return std::nullopt;
  char* location = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
    return std::nullopt;
  }
  const auto from = UrlParts::of(url());
  const auto to = UrlParts::of(location);
  if (!from || !to) return std::nullopt;
  if (!equalsIgnoringCase(to->scheme, "http") && !equalsIgnoringCase(to->scheme, "https")) {
    return std::nullopt;
  }
  if (equalsIgnoringCase(from->scheme, "https") && equalsIgnoringCase(to->scheme, "http")) {
    return std::nullopt;
  }
  return Redirect{location, equalsIgnoringCase(from->scheme, to->scheme) &&
                                equalsIgnoringCase(from->host, to->host) && from->port == to->port};
}

bool UrlSessionTransfer::finish(CURLcode code) {
  if (code != CURLE_OK && resend_ && resends_ < kMaxResends) {
    // Waits again, and goes out as if this exchange had never been.
    ++resends_;
    release();
    return true;
  }
  if (code != CURLE_OK) {
    if (code == CURLE_PEER_FAILED_VERIFICATION && trustFailure_ && !trustFailure_->empty()) {
      failure_ = *trustFailure_;
    }
    std::string text = !failure_.empty() ? failure_
                       : errorText_[0]   ? std::string(errorText_)
                                         : std::string(curl_easy_strerror(code));
    if (code == CURLE_FILESIZE_EXCEEDED) {
      text = "the answer is larger than the limit of " + std::to_string(answer_.limit()) + " bytes";
    }
    fail(text, code == CURLE_OPERATION_TIMEDOUT ? UrlSessionError::Code::timedOut
                                                : UrlSessionError::Code::failed);
    return false;
  }
  answered_ = true;
  if (auto next = redirect()) {
    // Credentials stay with the origin they were meant for.
    if (!next->sameOrigin) dropCredentials_ = true;
    ++redirects_;
    redirectedUrl_ = std::move(next->target);
    return true;
  }
  auto& response = answer_.response();
  response.method = request_->method;
  response.url = redirects_ > 0 ? std::move(redirectedUrl_) : request_->url;
  // The answer goes out first: the handle is made ready for its next request after that.
  complete(UrlSession::Result(std::move(response)));
  release();
  return false;
}

void UrlSessionTransfer::fail(const std::string& message, UrlSessionError::Code code) {
  release();
  complete(UrlSession::Result(UrlSessionError{code, message}));
}

void UrlSessionTransfer::complete(UrlSession::Result result) {
  auto completion = std::move(completion_);
  // After a completion that forked, the engine's thread goes on in the child until the loop sees
  // it, and may end other transfers meanwhile: their outcomes are the parent's to deliver.
  if (completion && ForkGate::generation() == process_) completion(std::move(result));
}

}  // namespace kestrune::platform
