#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "HttpMessage.h"

namespace localcdp {

// Cuts HTTP/1.1 requests out of the bytes of one connection. Anything a client sends gets either a
// request or an error status; sizes are bounded so a client cannot make the server grow.
class HttpRequestReader {
 public:
  enum class Result { needMore, ready, invalid };

  static constexpr std::size_t kMaxHead = 64 * 1024;
  static constexpr std::size_t kMaxBody = 1024 * 1024;

  void append(std::string_view bytes) { buffer_.append(bytes); }

  // ready: request() holds the next request, taken out of the buffer. invalid: errorStatus() says
  // why; the connection is beyond repair and should be answered and closed.
  Result next();
  const HttpRequest& request() const { return request_; }
  int errorStatus() const { return errorStatus_; }

  // True while a parsed head that asked for "100-continue" waits for its body.
  bool awaitsBodyAfterContinue() const { return headParsed_ && expectsContinue_; }

 private:
  Result fail(int status);
  Result parseHead(std::string_view head);

  std::string buffer_;
  HttpRequest request_;
  bool headParsed_ = false;
  bool expectsContinue_ = false;
  std::size_t bodyLength_ = 0;
  int errorStatus_ = 0;
};

}  // namespace localcdp
