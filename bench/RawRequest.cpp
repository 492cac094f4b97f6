/*
 * A single HTTPS GET through a libcurl easy handle, with body and headers collected into strings
 * and success meaning a 2xx answer. Call connectTo and trust after construction and before
 * perform, since each only adds options to the handle. loadTrustStore builds an X509 store from
 * libcurl's default bundle plus one extra CA file. The caller owns that store and frees it once
 * the requests that use it are done.
 */
#include "RawRequest.h"

#include <openssl/ssl.h>

#include <stdexcept>

namespace kestrune::bench {

namespace {

int allowEveryAttempt(void*, char*, char*, int, int) { return CURL_PREREQFUNC_OK; }

}  // namespace

RawRequest::RawRequest(const std::string& url) {
  easy_ = curl_easy_init();
  if (!easy_) throw std::runtime_error("curl_easy_init");
  // Header lines with an empty value, such as "Content-Type:" and "Expect:", stop libcurl from
  // sending those headers itself.
  for (const char* line : {"Accept: application/json", "Accept-Charset: UTF-8", "User-Agent: bench",
                           "Content-Type:", "Expect:"}) {
    headers_ = curl_slist_append(headers_, line);
  }
  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText_);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &RawRequest::collect);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &headerText_);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &RawRequest::collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body_);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &allowEveryAttempt);
  // An answer larger than 64 MB fails the transfer instead of being collected.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(64) << 20);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
}

RawRequest::~RawRequest() {
  curl_easy_cleanup(easy_);
  curl_slist_free_all(headers_);
  curl_slist_free_all(connectTo_);
}

void RawRequest::connectTo(const std::string& host, const std::string& address) {
  connectTo_ = curl_slist_append(connectTo_, (host + "::" + address).c_str());
  curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_);
}

void RawRequest::trust(X509_STORE* store) {
  // With no CA file or folder, libcurl loads no trust of its own; verification rests only on the
  // store installed in the context callback.
  curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &RawRequest::installStore);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, store);
}

void RawRequest::prepare() {
  headerText_.clear();
  body_.clear();
  errorText_[0] = '\0';
}

bool RawRequest::perform() {
  // Output from an earlier perform is cleared, so a reused object never appends to old text.
  prepare();
  return succeeded(curl_easy_perform(easy_));
}

bool RawRequest::succeeded(CURLcode code) const {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  // A transfer that completes with a 404 still returns false; both the transport and the HTTP
  // status must succeed.
  return code == CURLE_OK && status >= 200 && status < 300;
}

std::string RawRequest::defaultCaBundle() {
  CURL* probe = curl_easy_init();
  char* path = nullptr;
  std::string bundle;
  // The probe handle reports libcurl's built-in CA path, if any. Without one, only the extra file
  // is loaded.
  if (probe && curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) bundle = path;
  curl_easy_cleanup(probe);
  return bundle;
}

X509_STORE* RawRequest::loadTrustStore(const std::string& extraCaFile) {
  X509_STORE* store = X509_STORE_new();
  const std::string bundle = defaultCaBundle();
  if (!store || (!bundle.empty() && X509_STORE_load_file(store, bundle.c_str()) != 1) ||
      X509_STORE_load_file(store, extraCaFile.c_str()) != 1) {
    X509_STORE_free(store);
    throw std::runtime_error("cannot load the trust store");
  }
  return store;
}

std::size_t RawRequest::collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  // Returning fewer bytes than handed in would make libcurl abort the transfer, so the full count
  // is always returned.
  return size * count;
}

CURLcode RawRequest::installStore(CURL*, void* sslContext, void* store) {
  // The context takes a reference of its own: every connection shares the one store.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

}  // namespace kestrune::bench
