#pragma once

#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <string>

namespace kestrune::platform {

// The certificate authorities that TLS connections trust, parsed once per process instead of once
// per connection: the system's own (where libcurl would look for them), joined by the extra file of
// the URL session settings in a second store that is built when that setting or the file changes
// and dropped when it is cleared. Engine thread only.
class UrlSessionTrustStore {
 public:
  static UrlSessionTrustStore& shared();

  UrlSessionTrustStore(const UrlSessionTrustStore&) = delete;
  UrlSessionTrustStore& operator=(const UrlSessionTrustStore&) = delete;

  // Parses the system's authorities now, ahead of the first connection that needs them.
  void prepare() { system(); }
  // Callable from any thread: a parse in progress stops at its next certificate, since the
  // process is ending.
  void stop() noexcept { stopping_.store(true); }
  // The store for a new connection under the current settings, with a reference owned by the
  // caller; nullptr when the extra file cannot be read.
  X509_STORE* acquire();

 private:
  UrlSessionTrustStore() = default;
  ~UrlSessionTrustStore() = default;
  X509_STORE* system();

  struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
  };
  using StorePointer = std::unique_ptr<X509_STORE, StoreFree>;
  std::atomic<bool> stopping_{false};
  StorePointer system_;
  std::string systemFolder_;  // libcurl's CA folder, looked up by every store
  StorePointer extra_;
  std::string extraKey_;  // the file and what stat() said of it when extra_ was built
};

}  // namespace kestrune::platform
