#pragma once

#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune::platform {

// The system's PEM bundle of certificate authorities, parsed once, one certificate at a time, and
// shared by every store that it serves: either whole, or behind the folder of subject-hash named
// files, asked only when a chain needs an issuer that the folder lacks and that the server's own
// certificates do not lead to. OpenSSL asks a store's lookups for a name only while the store holds
// nothing of that name, so the bundle backs the issuer search itself: an authority of the bundle
// named like one of the folder is found when the folder's did not issue the certificate.
class UrlSessionCaBundle {
 public:
  // A parse in progress stops at its next certificate once `stopping` is set; it outlives this.
  UrlSessionCaBundle(std::string path, const std::atomic<bool>& stopping);
  ~UrlSessionCaBundle();
  UrlSessionCaBundle(const UrlSessionCaBundle&) = delete;
  UrlSessionCaBundle& operator=(const UrlSessionCaBundle&) = delete;

  // Adds every authority of the bundle to `store` now; false when the parse stopped early.
  bool addAllTo(X509_STORE* store);
  // Lets the issuer search of `store` fall back on the bundle; the store keeps the bundle alive.
  // False when OpenSSL could not take it.
  static bool back(const std::shared_ptr<UrlSessionCaBundle>& bundle, X509_STORE* store);

 private:
  static int findIssuer(X509** issuer, X509_STORE_CTX* context, X509* certificate);
  // Parses the bundle if it is not yet; false when the parse stopped early.
  bool load();
  // Adds the bundle's authorities with this subject to `store`; false for none.
  bool addNamed(X509_STORE* store, const X509_NAME* subject);

  const std::string path_;
  const std::atomic<bool>& stopping_;
  std::once_flag parsed_;
  bool whole_ = false;
  std::vector<X509*> certificates_;
};

}  // namespace kestrune::platform
