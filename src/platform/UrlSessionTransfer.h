#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UrlSession.h"
#include "platform/UrlSessionHandlePool.h"
#include "platform/UrlSessionTrustStore.h"

namespace kestrune::platform {

// One request of the URL session on the engine thread, across the redirects it follows.
class UrlSessionTransfer {
 public:
  UrlSessionTransfer(std::shared_ptr<const UrlRequest> request, UrlSession::Completion completion,
                     std::shared_ptr<const UrlSession::Trust> trust);
  ~UrlSessionTransfer();
  UrlSessionTransfer(const UrlSessionTransfer&) = delete;
  UrlSessionTransfer& operator=(const UrlSessionTransfer&) = delete;

  // Prepares the exchange with the current URL on a handle of the pool, which gets it back when
  // the exchange ends; nullptr when it has already failed.
  CURL* begin(UrlSessionHandlePool& pool);
  // Ends the current exchange; true when a redirect is to be followed with begin() again,
  // otherwise the completion has run.
  bool finish(CURLcode code);
  void fail(const std::string& message, UrlSessionError::Code code = UrlSessionError::Code::failed);

  // The URL of the current exchange: the request's until a redirect is followed.
  const std::string& url() const noexcept {
    return redirects_ > 0 ? redirectedUrl_ : request_->url;
  }
  // The whole-request time-out counts from the transfer's making; zero means no limit.
  std::chrono::steady_clock::time_point started() const noexcept { return started_; }
  std::chrono::milliseconds timeout() const noexcept { return request_->timeout; }

 private:
  // No exception leaves a callback of the engine: a failure is recorded in failure_ and ends the
  // exchange.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  static int onPreRequest(void* self, char*, char*, int, int) noexcept;
  bool readHeaderLine(std::string_view line);
  // Counts received bytes against the answer limit; false (with failure_) past it.
  bool countAnswerBytes(std::size_t count);
  static CURLcode onSslContext(CURL* easy, void* sslContext, void* self);
  // Takes the authorities under the current settings for the exchange, and keeps its connection
  // to those of the same trust (these authorities and the session's handler).
  void useCurrentTrust(CURL* easy);
  // Gives the handle back to the pool, kept set up after an answer, reset after a failure
  // (which also clears libcurl's own count of retries on a dead connection).
  void release();
  // The options that are the same for every exchange, on a handle at its defaults.
  static void setUp(CURL* easy);
  // Lists the request's header lines (with the engine's own defaults switched off) for the
  // current exchange.
  void listHeaderLines();
  std::chrono::milliseconds remaining() const;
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
  // Why the certificate check of the exchange's new connection failed, if it says more than
  // the engine's text; shared with the connection, which may outlive the transfer.
  std::shared_ptr<std::string> trustFailure_;
  std::chrono::steady_clock::time_point started_;
  std::string redirectedUrl_;  // the target of the last redirect followed
  int redirects_ = 0;
  bool dropCredentials_ = false;
  UrlResponse response_;
  UrlSessionHandlePool* pool_ = nullptr;
  CURL* easy_ = nullptr;
  bool answered_ = false;  // the current exchange ended with an answer
  // The header lines, each ended by a terminator, and the engine's list over them: two
  // allocations for the request instead of two a line.
  std::vector<char> headerText_;
  std::vector<curl_slist> headerList_;
  curl_slist* connectTo_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
  std::string failure_;  // why a callback of ours ended the exchange
  bool expectStatusLine_ = true;
  int attempts_ = 0;  // of the current exchange
  std::size_t answerBytes_ = 0;
  std::size_t answerLimit_ = 0;
};

}  // namespace kestrune::platform
