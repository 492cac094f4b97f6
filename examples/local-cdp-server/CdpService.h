#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "HttpMessage.h"

namespace localcdp {

// The customer-data service behind the local server: the token check, the configuration it hands
// out, and what it keeps per visitor (the browser-like "umdid" cookie names the visitor).
class CdpService {
 public:
  static constexpr const char* kIdentPath = "/cdp/ident";
  static constexpr const char* kInfoPath = "/cdp/info";
  static constexpr const char* kTrackPath = "/cdp/track";
  static constexpr std::size_t kMaxVisitors = 10000;

  struct Answer {
    HttpResponse response;
    std::string note;  // what the request did, for the server's log line; never a secret
  };

  // `baseUrl` is where the service itself is reached; the token check answers at `tokenPath`
  // and accepts exactly the given tokens.
  CdpService(std::string baseUrl, std::string tokenPath, const std::vector<std::string>& tokens);

  Answer handle(const HttpRequest& request);

 private:
  struct Visitor {
    std::string umid;
    std::vector<std::pair<std::string, std::string>> users;  // id type to id, first-seen order
    nlohmann::ordered_json permissions = nlohmann::ordered_json::object();
    std::uint64_t events = 0;
  };
  // A visitor the request belongs to, and whether the client still has to learn its cookie.
  struct Found {
    std::string umdid;
    Visitor* visitor;
    bool newCookie;
  };

  Answer validateToken(const HttpRequest& request) const;
  Answer ident(const HttpRequest& request);
  Answer info(const HttpRequest& request);
  Answer track(const HttpRequest& request);
  // nullopt when the visitor table is full.
  std::optional<Found> visitorFor(const HttpRequest& request,
                                  const std::vector<std::pair<std::string, std::string>>& users);
  Answer answer(const Found& found, nlohmann::ordered_json body, std::string note) const;
  nlohmann::ordered_json infoBody(const Visitor& visitor) const;

  std::string baseUrl_;
  std::string tokenPath_;
  std::vector<std::string> acceptedAuthorizations_;
  std::unordered_map<std::string, Visitor> visitors_;
};

}  // namespace localcdp
