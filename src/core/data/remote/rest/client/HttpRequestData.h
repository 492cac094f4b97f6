#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/data/remote/rest/client/HttpResponse.h"

namespace kestrune {

// Form fields in order; a field without a value is left out of the body.
using FormFields = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A request as the HTTP client takes it. A JSON body is written by the client's content
// negotiation, a form body as "application/x-www-form-urlencoded"; either replaces the request's
// own Content-Type header.
struct HttpRequestData {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers{};
  std::variant<std::monostate, nlohmann::ordered_json, FormFields> body{};
};

}  // namespace kestrune
