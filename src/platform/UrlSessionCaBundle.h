#pragma once

#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune::platform {

// The system's PEM bundle of certificate authorities, parsed once when a chain first needs it
// and shared by every store that it backs. A store asks it for a subject that neither its own
// certificates nor its earlier lookups hold, and, since OpenSSL asks no lookup for a subject it
// already holds, again for a certificate's issuer that none of those of that name issued: an
// authority of the bundle named like one of the hashed folder is found all the same.
class UrlSessionCaBundle {
 public:
  // A parse in progress stops at its next certificate once `stopping` is set; it outlives this.
  UrlSessionCaBundle(std::string path, const std::atomic<bool>& stopping);
  ~UrlSessionCaBundle();
  UrlSessionCaBundle(const UrlSessionCaBundle&) = delete;
  UrlSessionCaBundle& operator=(const UrlSessionCaBundle&) = delete;

  // Lets `store` find the bundle's authorities after its other lookups; the store keeps the
  // bundle alive. False when OpenSSL could not take it.
  static bool back(const std::shared_ptr<UrlSessionCaBundle>& bundle, X509_STORE* store);
  // Parses the bundle now if it is not yet; false when the parse stopped early.
  bool load();

 private:
  static int findBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                           X509_OBJECT* result);
  static int findIssuer(X509** issuer, X509_STORE_CTX* context, X509* certificate);
  // Adds the bundle's certificates with this subject to `store`; the first as the store holds
  // it, or nullptr for none.
  X509* addNamed(X509_STORE* store, const X509_NAME* subject);

  const std::string path_;
  const std::atomic<bool>& stopping_;
  std::once_flag parsed_;
  bool whole_ = false;
  std::vector<X509*> certificates_;
};

}  // namespace kestrune::platform
