#include "platform/urlSession/UrlSessionAnswer.h"

#include <cstdint>
#include <utility>

#include "platform/urlSession/UrlSessionStatusLine.h"
#include "platform/urlSession/UrlSessionText.h"

namespace kestrune::platform {

namespace {

using urlSessionText::trimmed;

}  // namespace

void UrlSessionAnswer::reset(std::size_t limit) {
  response_ = UrlResponse{};
  expectStatusLine_ = true;
  bytes_ = 0;
  limit_ = limit;
}

bool UrlSessionAnswer::readHeaderLine(std::string_view line, std::string& failure) {
  if (!count(line.size(), failure)) return false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  auto& response = response_;
  if (expectStatusLine_) {
    auto status = UrlSessionStatusLine::of(line);
    if (!status) {
      failure = "malformed status line in the answer";
      return false;
    }
    // A final answer after an interim one starts its headers anew.
    response.headers.clear();
    response.statusCode = status->code;
    response.reason = std::move(status->reason);
    expectStatusLine_ = false;
    return true;
  }
  if (line.empty()) {
    // The end of an interim answer's headers: the next line is a status line again.
    expectStatusLine_ = response.statusCode < 200;
    return true;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    const auto start = line.find_first_not_of(" \t");
    if (start != line.npos && !response.headers.empty()) {
      response.headers.back().second += " " + std::string(trimmed(line.substr(start)));
    }
    return true;
  }
  if (const auto colon = line.find(':'); colon != line.npos) {
    // Room for a usual answer's headers at once, instead of growing one by one.
    if (response.headers.empty()) response.headers.reserve(8);
    response.headers.emplace_back(std::string(line.substr(0, colon)),
                                  std::string(trimmed(line.substr(colon + 1))));
  }
  return true;
}

bool UrlSessionAnswer::count(std::size_t bytes, std::string& failure) {
  if (bytes > limit_ - bytes_) {
    failure = "the answer is larger than the limit of " + std::to_string(limit_) + " bytes";
    return false;
  }
  bytes_ += bytes;
  return true;
}

bool UrlSessionAnswer::readBody(CURL* easy, std::string_view data, std::string& failure) noexcept {
  if (!count(data.size(), failure)) return false;
  try {
    auto& body = response_.body;
    if (body.empty()) {
      // One allocation for an answer that says its length, instead of doubling up to it.
      curl_off_t expected = -1;
      curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
      if (expected > 0 && static_cast<std::uint64_t>(expected) <= limit_) {
        body.reserve(static_cast<std::size_t>(expected));
      }
    }
    body.append(data.data(), data.size());
    return true;
  } catch (...) {
    failure = "out of memory while reading the answer";
    return false;
  }
}

}  // namespace kestrune::platform
