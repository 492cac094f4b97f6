/*
 * Turns one request into a libcurl easy handle per exchange and collects the answer. begin()
 * checks the headers, then sets the URL, method, body, header list, host mappings and extra CA
 * file. onHeader and onBody fill response_ as data arrives, and onSslContext attaches a
 * TrustContext to each new connection, so that the session's handler is asked before the chain
 * check. finish() either takes a permitted redirect and returns true, so that begin() runs again
 * on the new URL, or runs the completion once; fail() ends the transfer with an error.
 */
#include "platform/UrlSessionTransfer.h"

#include <kestrune/platform/UrlSessionSettings.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace kestrune::platform {

namespace {

// After 20 followed redirects, redirect() gives nothing and the 3xx response itself becomes the
// answer.
constexpr int kMaxRedirects = 20;

// The sizes are compared first, so std::equal never reads past b; the unsigned char cast keeps
// tolower defined for bytes above 127.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A CR or LF would end a header line early, so begin() refuses any header that holds one.
bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<UrlParts> partsOf(const std::string& url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<UrlParts> parts;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    parts.emplace();
    std::array<std::pair<CURLUPart, std::string*>, 3> wanted = {
        std::pair{CURLUPART_SCHEME, &parts->scheme}, std::pair{CURLUPART_HOST, &parts->host},
        std::pair{CURLUPART_PORT, &parts->port}};
    for (auto& [part, target] : wanted) {
      char* text = nullptr;
      if (curl_url_get(handle, part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK && text) {
        *target = text;
        curl_free(text);
      }
    }
  }
  // The handle is freed on both the parsed and the unparsed path.
  curl_url_cleanup(handle);
  return parts;
}

// What the TLS verification of one connection needs; owned by the connection's SSL_CTX, which
// may outlive the transfer that opened it.
struct TrustContext {
  // Shared, so each connection keeps the handler alive after its transfer is gone.
  std::shared_ptr<const UrlSession::ServerTrustHandler> handler;
  std::string host;
};

// Free callback of the ex-data index: runs when an SSL_CTX is freed and deletes the TrustContext
// that onSslContext attached to it.
void freeTrustContext(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<TrustContext*>(pointer);
}

int trustIndex() {
  static const int index =
      SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &freeTrustContext);
  return index;
}

// Asks the handler first with the URL's host. A cancel fails the check with an application error;
// any other answer still needs X509_verify_cert to pass, so the handler can refuse a chain but
// never accept one the store rejects.
int verifyServerTrust(X509_STORE_CTX* store, void* argument) {
  const auto* trust = static_cast<const TrustContext*>(argument);
  if (trust && trust->handler && *trust->handler &&
      (*trust->handler)(trust->host) == UrlSession::TrustDisposition::cancel) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  return X509_verify_cert(store);
}

}  // namespace

// started_ is taken here, so the time-out also covers waiting in the engine's queue and every
// redirect.
UrlSessionTransfer::UrlSessionTransfer(
    UrlRequest request, UrlSession::Completion completion,
    std::shared_ptr<const UrlSession::ServerTrustHandler> trustHandler)
    : request_(std::move(request)),
      completion_(std::move(completion)),
      trustHandler_(std::move(trustHandler)),
      started_(std::chrono::steady_clock::now()),
      currentUrl_(request_.url) {}

UrlSessionTransfer::~UrlSessionTransfer() { release(); }

// Nulls what it frees, so later calls, such as the destructor's after finish(), do nothing.
void UrlSessionTransfer::release() {
  if (easy_) curl_easy_cleanup(easy_);
  curl_slist_free_all(headerList_);
  curl_slist_free_all(connectTo_);
  easy_ = nullptr;
  headerList_ = nullptr;
  connectTo_ = nullptr;
}

// Example: a 5000 ms time-out with 5200 ms spent gives 1 ms rather than 0, because libcurl reads 0
// as no limit.
std::chrono::milliseconds UrlSessionTransfer::remaining() const {
  if (request_.timeout.count() <= 0) return std::chrono::milliseconds(0);
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started_);
  return std::max(request_.timeout - spent, std::chrono::milliseconds(1));
}

// Starts each exchange from nothing: the previous handle is freed and the response is emptied.
CURL* UrlSessionTransfer::begin() {
  release();
  response_ = UrlResponse{};
  errorText_[0] = '\0';
  // Checked before any handle is made. A name holding ':' is refused as well, since it would end
  // the name early.
  for (const auto& [name, value] : request_.headers) {
    if (name.empty() || hasLineBreak(name) || hasLineBreak(value) ||
        name.find(':') != std::string::npos) {
      fail("invalid header \"" + name + "\"");
      return nullptr;
    }
  }
  easy_ = curl_easy_init();
  if (!easy_) {
    fail("cannot create a transfer");
    return nullptr;
  }
  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, currentUrl_.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Emptied above, so that finish() reports only this exchange's text.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText_);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Each connection builds its own trust store, so an extra CA never leaks into a shared cache.
  curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &UrlSessionTransfer::onSslContext);
  // The callbacks get this transfer, which must outlive the handle.
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
  // Redirects go through redirect() instead, so that its scheme and credential rules apply.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &UrlSessionTransfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &UrlSessionTransfer::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  if (request_.timeout.count() > 0) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining().count()));
  }

  const std::string& method = request_.method;
  // POST without a body sends an empty one. Any other method with a body sends it under
  // CURLOPT_CUSTOMREQUEST.
  if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (request_.body || method == "POST") {
      const std::string body = request_.body.value_or("");
      // The size is set before the copy, so libcurl copies exactly body.size() bytes, including
      // any NUL bytes.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
  }

  // Only the request's own headers go out: the engine's defaults are switched off.
  bool hasAccept = false;
  bool hasContentType = false;
  // Set by finish() after a cross-origin redirect, and never cleared for the transfer's later
  // hops.
  for (const auto& [name, value] : request_.headers) {
    if (dropCredentials_ &&
        (equalsIgnoringCase(name, "Authorization") || equalsIgnoringCase(name, "Cookie"))) {
      continue;
    }
    hasAccept = hasAccept || equalsIgnoringCase(name, "Accept");
    hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
    // The engine drops "Name:" with nothing but blanks after it; "Name;" sends it empty.
    const bool blank = value.find_first_not_of(" \t") == std::string::npos;
    // Example: the value "  " for "X-Empty" gives the line "X-Empty;".
    const std::string line = blank ? name + ";" : name + ": " + value;
    headerList_ = curl_slist_append(headerList_, line.c_str());
  }
  // A name with nothing after the colon removes libcurl's own header of that name, including
  // Expect: 100-continue.
  if (!hasAccept) headerList_ = curl_slist_append(headerList_, "Accept:");
  if (!hasContentType) headerList_ = curl_slist_append(headerList_, "Content-Type:");
  headerList_ = curl_slist_append(headerList_, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList_);

  for (const auto& [host, address] : UrlSessionSettings::hostMappings()) {
    // "127.0.0.1" keeps the URL's port, "127.0.0.1:8443" or "[::1]:8443" names another one.
    const bool hasPort =
        address.find("]:") != std::string::npos ||
        (!address.empty() && address.front() != '[' && address.find(':') != std::string::npos &&
         address.find(':') == address.rfind(':'));
    connectTo_ =
        curl_slist_append(connectTo_, (host + "::" + address + (hasPort ? "" : ":")).c_str());
  }
  if (connectTo_) curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo_);
  // Read for each exchange, so a changed setting applies from the next exchange; onSslContext
  // loads it.
  caFile_ = UrlSessionSettings::extraTrustedCaFile().value_or("");
  return e;
}

// Runs when libcurl makes the SSL_CTX of a new connection. A CA file that fails to load refuses
// the connection. Otherwise the TrustContext passes to the SSL_CTX and is deleted here only if it
// cannot be attached.
CURLcode UrlSessionTransfer::onSslContext(CURL*, void* sslContext, void* self) {
  auto* transfer = static_cast<UrlSessionTransfer*>(self);
  auto* context = static_cast<SSL_CTX*>(sslContext);
  if (!transfer->caFile_.empty() &&
      X509_STORE_load_file(SSL_CTX_get_cert_store(context), transfer->caFile_.c_str()) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  auto parts = partsOf(transfer->currentUrl_);
  auto* trust = new TrustContext{transfer->trustHandler_, parts ? parts->host : std::string()};
  if (SSL_CTX_set_ex_data(context, trustIndex(), trust) != 1) {
    delete trust;
    return CURLE_SSL_CONNECT_ERROR;
  }
  SSL_CTX_set_cert_verify_callback(context, &verifyServerTrust, trust);
  return CURLE_OK;
}

// Called once per header line, including the status line and the empty line that ends the block.
// Example: "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/2 200" gives 200 and an empty
// reason.
std::size_t UrlSessionTransfer::onHeader(char* data, std::size_t size, std::size_t count,
                                         void* self) {
  auto& response = static_cast<UrlSessionTransfer*>(self)->response_;
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after an interim 1xx answer) starts the headers anew.
    response.headers.clear();
    const auto firstBlank = line.find(' ');
    const auto code = firstBlank == line.npos ? line.npos : line.find_first_not_of(' ', firstBlank);
    response.statusCode = 0;
    response.reason.clear();
    if (code != line.npos) {
      const auto codeEnd = line.find(' ', code);
      for (char c : line.substr(code, codeEnd == line.npos ? line.npos : codeEnd - code)) {
        // Digit parsing stops at the first non-digit, so a bad code stays 0 or partial.
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        response.statusCode = response.statusCode * 10 + (c - '0');
      }
      if (codeEnd != line.npos) response.reason = std::string(line.substr(codeEnd + 1));
    }
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!response.headers.empty()) {
      const auto start = line.find_first_not_of(" \t");
      response.headers.back().second += " " + std::string(line.substr(start));
    }
  } else if (const auto colon = line.find(':'); colon != line.npos) {
    std::string_view value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    value = first == value.npos ? std::string_view() : value.substr(first);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  // Returning any other count would make libcurl abort the transfer.
  return size * count;
}

std::size_t UrlSessionTransfer::onBody(char* data, std::size_t size, std::size_t count,
                                       void* self) {
  static_cast<UrlSessionTransfer*>(self)->response_.body.append(data, size * count);
  return size * count;
}

// Only GET and HEAD follow redirects; any other method gets the 3xx as its answer.
// CURLINFO_REDIRECT_URL gives the resolved Location even though libcurl follows nothing itself.
std::optional<UrlSessionTransfer::Redirect> UrlSessionTransfer::redirect() const {
  constexpr std::array<int, 5> kRedirects = {301, 302, 303, 307, 308};
  if (request_.method != "GET" && request_.method != "HEAD") return std::nullopt;
  if (std::find(kRedirects.begin(), kRedirects.end(), response_.statusCode) == kRedirects.end()) {
    return std::nullopt;
  }
  if (redirects_ >= kMaxRedirects) return std::nullopt;
  char* location = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
    return std::nullopt;
  }
  const auto from = partsOf(currentUrl_);
  const auto to = partsOf(location);
  if (!from || !to) return std::nullopt;
  if (!equalsIgnoringCase(to->scheme, "http") && !equalsIgnoringCase(to->scheme, "https")) {
    return std::nullopt;
  }
  // Going from https to http is refused, so the 3xx is returned instead.
  if (equalsIgnoringCase(from->scheme, "https") && equalsIgnoringCase(to->scheme, "http")) {
    return std::nullopt;
  }
  return Redirect{location, equalsIgnoringCase(from->scheme, to->scheme) &&
                                equalsIgnoringCase(from->host, to->host) && from->port == to->port};
}

bool UrlSessionTransfer::finish(CURLcode code) {
  if (code != CURLE_OK) {
    // libcurl's text for the handle says more than the generic text of the code, so it is
    // preferred when set.
    const std::string text = errorText_[0] ? errorText_ : curl_easy_strerror(code);
    fail(text, code == CURLE_OPERATION_TIMEDOUT ? UrlSessionError::Code::timedOut
                                                : UrlSessionError::Code::failed);
    return false;
  }
  if (auto next = redirect()) {
    // Credentials stay with the origin they were meant for.
    if (!next->sameOrigin) dropCredentials_ = true;
    // The handle is kept until begin() frees it for the next exchange.
    ++redirects_;
    currentUrl_ = std::move(next->target);
    return true;
  }
  response_.method = request_.method;
  response_.url = currentUrl_;
  release();
  // Moved out before it runs, so a later fail() finds it empty and the completion runs only once.
  auto completion = std::move(completion_);
  completion(UrlSession::Result(std::move(response_)));
  return false;
}

void UrlSessionTransfer::fail(const std::string& message, UrlSessionError::Code code) {
  release();
  auto completion = std::move(completion_);
  // Does nothing when the completion has already run.
  if (completion) completion(UrlSession::Result(UrlSessionError{code, message}));
}

}  // namespace kestrune::platform
