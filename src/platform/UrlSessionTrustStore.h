#pragma once

#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrune::platform {

// The certificate authorities that TLS connections trust, one store per process instead of one
// per connection. The system's own come from its folder of subject-hash named files, each file
// read when a chain first needs it, and from its bundle, parsed once: as the engine starts where
// there is no such folder, else only when a chain needs an issuer that the folder lacks and that
// the server's own certificates do not lead to. The extra file of the URL session settings joins
// them in a second store, built when that setting or the file changes and dropped when it is
// cleared; that store asks the first for the system's authorities, so no file is read twice. Used
// on the engine thread.
class UrlSessionTrustStore {
 public:
  // Where the system keeps its authorities: a PEM bundle, and a folder of hash-named files.
  struct SystemLocations {
    std::string bundle;
    std::string folder;
  };

  static UrlSessionTrustStore& shared();

  UrlSessionTrustStore(const UrlSessionTrustStore&) = delete;
  UrlSessionTrustStore& operator=(const UrlSessionTrustStore&) = delete;

  // Sets the system's authorities up now, ahead of the first connection that needs them.
  void prepare();
  // Callable from any thread: a parse in progress stops at its next certificate, since the
  // process is ending.
  void stop() noexcept { stopping_.store(true); }
  // The store for a new connection under the current settings, with a reference owned by the
  // caller; nullptr when the extra file cannot be read.
  X509_STORE* acquire();
  // Stands in other places for the system's authorities (nullopt: where libcurl looks); later
  // connections use them. For tests of systems laid out otherwise.
  void useSystemLocations(std::optional<SystemLocations> locations);

 private:
  UrlSessionTrustStore() = default;
  ~UrlSessionTrustStore() = default;
  X509_STORE* system();

  struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
  };
  using StorePointer = std::unique_ptr<X509_STORE, StoreFree>;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // for a change of locations from another thread
  std::optional<SystemLocations> locations_;
  StorePointer system_;
  StorePointer extra_;
  std::string extraKey_;  // the file and what stat() said of it when extra_ was built
};

}  // namespace kestrune::platform
