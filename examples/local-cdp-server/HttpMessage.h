#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace localcdp {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// First value of a header; names compare without regard to letter case.
std::optional<std::string> findHeader(const HeaderList& headers, std::string_view name);

struct HttpRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string version{};
  HeaderList headers{};
  std::string body{};

  std::optional<std::string> header(std::string_view name) const {
    return findHeader(headers, name);
  }
  std::string_view path() const;
  std::string_view query() const;  // without the "?"
};

struct HttpResponse {
  int status = 200;
  HeaderList headers{};
  std::string body{};
};

// The standard reason phrase of the statuses this server sends.
std::string_view reasonPhrase(int status);

// The response as it goes on the wire, with Content-Length and, when the connection ends after it,
// "Connection: close".
std::string serialize(const HttpResponse& response, bool keepAlive);

}  // namespace localcdp
