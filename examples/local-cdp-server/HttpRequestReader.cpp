/*
 * Gathers the bytes of one connection and cuts them into requests. next() first waits for the
 * blank line that ends a head and parses that head with parseHead into request_ and a body length.
 * It then waits until that many body bytes follow and hands the request out. headParsed_ records
 * which of the two stages a call resumes in, so a head is parsed once even when its body arrives
 * over many appends. Any bad input goes through fail(), which records a status and drops the
 * buffer, and from then on every call returns invalid.
 */
#include "HttpRequestReader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace localcdp {

namespace {

// Token characters as in HTTP are letters, digits and the listed punctuation; the cast keeps
// isalnum defined for bytes above 127.
bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Compares exactly size() bytes without regard to case, so neither view needs a terminating
  // null.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

HttpRequestReader::Result HttpRequestReader::fail(int status) {
  errorStatus_ = status;
  buffer_.clear();
  return Result::invalid;
}

HttpRequestReader::Result HttpRequestReader::next() {
  if (errorStatus_ != 0) return Result::invalid;
  if (!headParsed_) {
    const auto end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) {
      // With no terminator yet, more than 64 KiB of head text (for example 70000 bytes) is refused
      // with 431 instead of being buffered further.
      return buffer_.size() > kMaxHead ? fail(431) : Result::needMore;
    }
    // The terminator can arrive in the same read as an overlong head, so the position where it was
    // found is checked as well.
    if (end > kMaxHead) return fail(431);
    request_ = HttpRequest{};
    if (const auto result = parseHead(std::string_view(buffer_).substr(0, end));
        result == Result::invalid) {
      return result;
    }
    // Drops the head and its 4-byte blank line, leaving any body or pipelined bytes at the front.
    buffer_.erase(0, end + 4);
    headParsed_ = true;
  }
  // bodyLength_ stays 0 for a request without Content-Length, so such a request is ready at once.
  if (buffer_.size() < bodyLength_) return Result::needMore;
  request_.body = buffer_.substr(0, bodyLength_);
  buffer_.erase(0, bodyLength_);
  // These resets make the bytes after this body be read as the next head.
  headParsed_ = false;
  expectsContinue_ = false;
  bodyLength_ = 0;
  return Result::ready;
}

HttpRequestReader::Result HttpRequestReader::parseHead(std::string_view head) {
  const auto lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const auto firstBlank = requestLine.find(' ');
  const auto lastBlank = requestLine.rfind(' ');
  // Splits at the first and last space, so "GET /a HTTP/1.1" gives method GET, target /a and
  // version HTTP/1.1; a line with one space or none is 400.
  if (firstBlank == std::string_view::npos || lastBlank == firstBlank) return fail(400);
  request_.method = std::string(requestLine.substr(0, firstBlank));
  request_.target = std::string(requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1));
  request_.version = std::string(requestLine.substr(lastBlank + 1));
  if (!isToken(request_.method) || request_.target.empty() || request_.target.front() != '/' ||
      request_.target.find(' ') != std::string::npos ||
      (request_.version != "HTTP/1.1" && request_.version != "HTTP/1.0")) {
    return fail(400);
  }

  // Header lines follow the request line; a head that is only the request line has none.
  std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    const auto next = rest.find("\r\n");
    const std::string_view line = rest.substr(0, next);
    rest = next == std::string_view::npos ? "" : rest.substr(next + 2);
    const auto colon = line.find(':');
    // A line without a colon, or with a space or other non-token character before the colon, is
    // 400.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return fail(400);
    request_.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
  }

  if (request_.header("Transfer-Encoding")) return fail(501);
  bodyLength_ = 0;
  bool lengthSeen = false;
  for (const auto& [name, value] : request_.headers) {
    if (!equalsIgnoringCase(name, "Content-Length")) continue;
    // Allowing at most 9 digits keeps stoul at 999999999 or below, and the 1 MiB limit is applied
    // after that.
    if (value.empty() || value.size() > 9 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return fail(400);
    }
    const std::size_t length = std::stoul(value);
    // Repeated Content-Length headers must agree: 5 and 5 passes, while 5 and 6 is 400.
    if (lengthSeen && length != bodyLength_) return fail(400);
    if (length > kMaxBody) return fail(413);
    bodyLength_ = length;
    lengthSeen = true;
  }
  const auto expect = request_.header("Expect");
  // Only the value 100-continue, in any case, makes the server send an interim answer.
  expectsContinue_ = expect && equalsIgnoringCase(*expect, "100-continue");
  return Result::ready;
}

}  // namespace localcdp
