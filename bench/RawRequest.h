#pragma once

// A libcurl easy handle set up the way the kit's engine sets up its transfers (the same protocols,
// signal handling, TLS checks, header list, limits and time-out), for the raw side of the
// benchmarks. The handle is kept and reused, as a direct user of libcurl would.

#include <curl/curl.h>
#include <openssl/x509.h>

#include <string>

namespace kestrune::bench {

class RawRequest {
 public:
  explicit RawRequest(const std::string& url);
  ~RawRequest();
  RawRequest(const RawRequest&) = delete;
  RawRequest& operator=(const RawRequest&) = delete;

  // Connections to `host` go to `address` ("127.0.0.1:port"), as the kit's host mapping does.
  void connectTo(const std::string& host, const std::string& address);
  // TLS peers are checked against this store alone, installed on every new connection instead
  // of a CA file read by libcurl; the store must outlive the handle.
  void trust(X509_STORE* store);

  CURL* handle() const noexcept { return easy_; }
  // Clears what the last exchange collected; call before each request.
  void prepare();
  // One blocking exchange; true for a 2xx answer.
  bool perform();
  // After the exchange ran elsewhere (a multi handle): true for a 2xx answer.
  bool succeeded(CURLcode code) const;

  const std::string& body() const noexcept { return body_; }

  // The CA bundle libcurl reads when nothing else is set (usually the system's bundle).
  static std::string defaultCaBundle();
  // The default bundle and an extra PEM file of authorities in one store, read once.
  static X509_STORE* loadTrustStore(const std::string& extraCaFile);

 private:
  static std::size_t collect(char* data, std::size_t size, std::size_t count, void* target);
  static CURLcode installStore(CURL*, void* sslContext, void* store);

  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_slist* connectTo_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
  std::string headerText_;
  std::string body_;
};

}  // namespace kestrune::bench
