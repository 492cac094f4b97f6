/*
 * Serves the local customer-data endpoints. handle routes each request by path and method. The
 * token check compares the Authorization header with the hash of each configured token. ident,
 * info and track each find or create the request's visitor through visitorFor: first by cookie,
 * then by a known user id, then as a new entry while fewer than kMaxVisitors exist. answer wraps
 * every success in JSON and adds a Set-Cookie header when the client did not send a known cookie.
 * All per-visitor state lives in visitors_, which only gains entries.
 */
#include "CdpService.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace localcdp {

namespace {

using Json = nlohmann::ordered_json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each byte becomes two lowercase digits, high half first: 0x3a gives "3a", so the output is twice
// as long as the input.
std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// SHA-256 gives 32 bytes, so the result is 64 hex digits.
std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return hex(digest, size);
}

// 16 bytes give 32 hex digits; both the cookie value and the UMID are made this way.
std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return hex(buffer.data(), bytes);
}

// -1 marks a character that is not a hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form and query decoding: "+" is a blank, "%XY" a byte; a broken escape stays as it is.
std::string formDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      // The two digits combine as high * 16 + low: "%2B" gives 2 * 16 + 11 = 43, which is "+".
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "a=1&b&c=2" as decoded pairs; a part without "=" has the empty value, empty parts are skipped.
Pairs parseForm(std::string_view text) {
  Pairs pairs;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view part = text.substr(0, amp);
    // The last part has no "&", so the text empties and the loop ends after it.
    text = amp == std::string_view::npos ? "" : text.substr(amp + 1);
    if (part.empty()) continue;
    const auto equals = part.find('=');
    // "b" gives ("b", ""), and "=x" gives ("", "x"); pairs with an empty name are kept here, and
    // callers drop them.
    pairs.emplace_back(formDecode(part.substr(0, equals)),
                       equals == std::string_view::npos ? "" : formDecode(part.substr(equals + 1)));
  }
  return pairs;
}

// Splits the Cookie header at ";" and drops leading blanks. Returns the value of the first part
// made of the name followed by "=": for "a=1; umdid=ff" it gives "ff", while "umdidx=1" and a bare
// "umdid" do not match.
std::optional<std::string> cookieValue(const HttpRequest& request, std::string_view name) {
  const auto header = request.header("Cookie");
  if (!header) return std::nullopt;
  std::string_view rest(*header);
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    std::string_view part = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? "" : rest.substr(semicolon + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.substr(0, name.size()) == name &&
        part[name.size()] == '=') {
      return std::string(part.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

HttpResponse jsonResponse(int status, const Json& body) {
  return {.status = status,
          .headers = {{"Content-Type", "application/json; charset=utf-8"}},
          .body = body.dump()};
}

// The same message goes to the client in the body and to the log as the note.
CdpService::Answer failure(int status, const std::string& message) {
  return {jsonResponse(status, Json{{"message", message}}), message};
}

CdpService::Answer methodNotAllowed(const char* allowed) {
  auto answer = failure(405, std::string("only ") + allowed + " is served here");
  // The Allow header repeats the allowed list, for example "GET, POST".
  answer.response.headers.emplace_back("Allow", allowed);
  return answer;
}

}  // namespace

CdpService::CdpService(std::string baseUrl, std::string tokenPath,
                       const std::vector<std::string>& tokens)
    : baseUrl_(std::move(baseUrl)), tokenPath_(std::move(tokenPath)) {
  // Only the hash is kept, prefixed with "Bearer ", so an incoming header is compared with it as
  // it stands.
  for (const auto& token : tokens) acceptedAuthorizations_.push_back("Bearer " + sha256Hex(token));
}

CdpService::Answer CdpService::handle(const HttpRequest& request) {
  const auto path = request.path();
  const auto& method = request.method;
  // tokenPath_ is checked before the fixed paths, so if it equals one of them, that path serves
  // the token check.
  if (path == tokenPath_) return method == "GET" ? validateToken(request) : methodNotAllowed("GET");
  if (path == kIdentPath) return method == "GET" ? ident(request) : methodNotAllowed("GET");
  if (path == kInfoPath) {
    return method == "GET" || method == "POST" ? info(request) : methodNotAllowed("GET, POST");
  }
  if (path == kTrackPath) return method == "POST" ? track(request) : methodNotAllowed("POST");
  return failure(404, "nothing is served at this path");
}

CdpService::Answer CdpService::validateToken(const HttpRequest& request) const {
  const auto authorization = request.header("Authorization").value_or("");
  // The lengths are compared first because CRYPTO_memcmp compares a fixed count of bytes and takes
  // the same time wherever they differ. A missing header becomes "" and is refused.
  const bool accepted = std::any_of(
      acceptedAuthorizations_.begin(), acceptedAuthorizations_.end(), [&](const auto& expected) {
        return expected.size() == authorization.size() &&
               CRYPTO_memcmp(expected.data(), authorization.data(), expected.size()) == 0;
      });
  if (!accepted) return failure(401, "SDK token refused");
  const Json configuration = {{"baseUrl", baseUrl_},
                              {"identIdNames", Json::array({"email", "customerId"})},
                              {"identPath", kIdentPath},
                              {"infoPath", kInfoPath},
                              {"trackPath", kTrackPath}};
  return {jsonResponse(200, Json{{"kestrune", configuration}}), "SDK token accepted"};
}

std::optional<CdpService::Found> CdpService::visitorFor(const HttpRequest& request,
                                                        const Pairs& users) {
  // A cookie naming an unknown visitor is ignored, and the request falls through to the user-id
  // search or to a new visitor.
  if (const auto umdid = cookieValue(request, "umdid")) {
    if (const auto known = visitors_.find(*umdid); known != visitors_.end()) {
      return Found{*umdid, &known->second, false};
    }
  }
  // A client without our cookie that names a known user id is that user's visitor again.
  for (auto& [umdid, visitor] : visitors_) {
    for (const auto& user : users) {
      if (std::find(visitor.users.begin(), visitor.users.end(), user) != visitor.users.end()) {
        return Found{umdid, &visitor, true};
      }
    }
  }
  // The limit applies only to new visitors; known visitors are still served when the table is
  // full.
  if (visitors_.size() >= kMaxVisitors) return std::nullopt;
  const std::string umdid = randomHex(16);
  // The pointer returned in Found stays valid as the map grows, because unordered_map does not
  // move its elements when it rehashes.
  Visitor& visitor = visitors_[umdid];
  visitor.umid = randomHex(16);
  return Found{umdid, &visitor, true};
}

CdpService::Answer CdpService::answer(const Found& found, Json body, std::string note) const {
  Answer result{jsonResponse(200, body),
                "visitor " + found.visitor->umid.substr(0, 8) + ": " + std::move(note)};
  if (found.newCookie) {
    result.response.headers.emplace_back(
        "Set-Cookie", "umdid=" + found.umdid + "; Path=/; Secure; HttpOnly; SameSite=Lax");
    result.note += " (cookie set)";
  }
  return result;
}

Json CdpService::infoBody(const Visitor& visitor) const {
  Json users = Json::array();
  for (const auto& [type, id] : visitor.users)
    users.push_back({{"userIdType", type}, {"userId", id}});
  return {{"umid", visitor.umid},
          {"state", 1},
          {"permissions", visitor.permissions},
          {"users", users},
          {"events", visitor.events}};
}

CdpService::Answer CdpService::ident(const HttpRequest& request) {
  Pairs users;
  for (auto& pair : parseForm(request.query())) {
    // "s2s" and empty names are not user ids.
    if (pair.first != "s2s" && !pair.first.empty()) users.push_back(std::move(pair));
  }
  const auto found = visitorFor(request, users);
  if (!found) return failure(503, "too many visitors");
  std::string note = "identified";
  // A type the visitor already holds has its id replaced; a new type is appended. Holding email=a,
  // the query "email=b&customerId=42" leaves email=b, customerId=42. The match in visitorFor uses
  // the ids from before this update.
  for (const auto& user : users) {
    auto& known = found->visitor->users;
    const auto sameType = std::find_if(
        known.begin(), known.end(), [&](const auto& entry) { return entry.first == user.first; });
    if (sameType == known.end()) {
      known.push_back(user);
    } else {
      sameType->second = user.second;
    }
    note += " " + user.first + "=" + user.second;
  }
  return answer(*found, Json{{"status", "identified"}}, std::move(note));
}

CdpService::Answer CdpService::info(const HttpRequest& request) {
  if (request.method == "GET") {
    const auto found = visitorFor(request, {});
    if (!found) return failure(503, "too many visitors");
    return answer(*found, infoBody(*found->visitor), "info");
  }
  // Checked in full before anything changes: a bad update changes nothing.
  const Json update = Json::parse(request.body, nullptr, false);
  if (!update.is_object() || !update.contains("permission") || !update["permission"].is_object() ||
      !update.contains("notification") || !update["notification"].is_array()) {
    return failure(400,
                   "a permissions update is an object with \"notification\" and \"permission\"");
  }
  const Json& permission = update["permission"];
  if (!std::all_of(permission.begin(), permission.end(),
                   [](const Json& value) { return value.is_boolean(); })) {
    return failure(400, "every permission is true or false");
  }
  const auto found = visitorFor(request, {});
  if (!found) return failure(503, "too many visitors");
  // Keys are merged: permissions missing from the update keep their earlier values.
  for (const auto& [key, value] : permission.items()) found->visitor->permissions[key] = value;
  return answer(*found, infoBody(*found->visitor),
                "permissions now " + found->visitor->permissions.dump());
}

CdpService::Answer CdpService::track(const HttpRequest& request) {
  const auto fields = parseForm(request.body);
  const auto found = visitorFor(request, {});
  if (!found) return failure(503, "too many visitors");
  // Each field with a non-empty name counts as one event: "a=1&b&=x" counts 2. A body with no
  // fields counts 0 but still finds or creates the visitor.
  const auto count = static_cast<std::uint64_t>(std::count_if(
      fields.begin(), fields.end(), [](const auto& field) { return !field.first.empty(); }));
  found->visitor->events += count;
  return answer(
      *found, Json{{"tracked", count}, {"events", found->visitor->events}},
      std::to_string(count) + " event(s), " + std::to_string(found->visitor->events) + " in all");
}

}  // namespace localcdp
