#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/data/remote/rest/client/HttpRequestData.h"

namespace kestrune {

// An endpoint operation's request as the interface client takes it. `url` is complete (the
// endpoint puts the base URL in front where it wants it); each query parameter with a value is
// added after it, "&"-joined, the name percent-encoded with a blank as "%20", the value with a
// blank as "+".
struct RequestDescription {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::optional<std::string>>> queryParameters{};
  HttpHeaders headers{};
  std::variant<std::monostate, nlohmann::ordered_json, FormFields> body{};
};

}  // namespace kestrune
