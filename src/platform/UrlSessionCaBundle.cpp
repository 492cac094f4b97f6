#include "platform/UrlSessionCaBundle.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

namespace kestrune::platform {

namespace {

using Shared = std::shared_ptr<UrlSessionCaBundle>;

UrlSessionCaBundle& bundleOf(X509_LOOKUP* lookup) {
  return **static_cast<Shared*>(X509_LOOKUP_get_method_data(lookup));
}

void releaseBundle(X509_LOOKUP* lookup) {
  delete static_cast<Shared*>(X509_LOOKUP_get_method_data(lookup));
}

// Where a store keeps its bundle lookup, which the store owns, for the issuer search.
int lookupIndex() {
  static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

UrlSessionCaBundle::UrlSessionCaBundle(std::string path, const std::atomic<bool>& stopping)
    : path_(std::move(path)), stopping_(stopping) {}

UrlSessionCaBundle::~UrlSessionCaBundle() {
  for (X509* certificate : certificates_) X509_free(certificate);
}

bool UrlSessionCaBundle::back(const Shared& bundle, X509_STORE* store) {
  // Made once and kept for the process.
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("kestrune system bundle");
    if (made) {
      X509_LOOKUP_meth_set_get_by_subject(made, &findBySubject);
      X509_LOOKUP_meth_set_free(made, &releaseBundle);
    }
    return made;
  }();
  const int index = lookupIndex();
  X509_LOOKUP* lookup = method && index >= 0 ? X509_STORE_add_lookup(store, method) : nullptr;
  if (!lookup) return false;
  X509_LOOKUP_set_method_data(lookup, new Shared(bundle));
  if (X509_STORE_set_ex_data(store, index, lookup) != 1) return false;
  X509_STORE_set_get_issuer(store, &findIssuer);
  return true;
}

bool UrlSessionCaBundle::load() {
  std::call_once(parsed_, [this] {
    whole_ = true;
    BIO* file = BIO_new_file(path_.c_str(), "r");
    if (!file) {
      // A missing bundle adds nothing.
      ERR_clear_error();
      return;
    }
    // One certificate at a time, so that the process exit need not wait for the whole bundle.
    while (X509* certificate = PEM_read_bio_X509_AUX(file, nullptr, nullptr, nullptr)) {
      certificates_.push_back(certificate);
      if (stopping_.load()) {
        whole_ = false;
        break;
      }
    }
    // The end of the bundle leaves a "no start line" error behind.
    ERR_clear_error();
    BIO_free(file);
  });
  return whole_;
}

X509* UrlSessionCaBundle::addNamed(X509_STORE* store, const X509_NAME* subject) {
  load();
  X509* first = nullptr;
  for (X509* certificate : certificates_) {
    if (X509_NAME_cmp(X509_get_subject_name(certificate), subject) == 0 &&
        X509_STORE_add_cert(store, certificate) == 1 && !first) {
      first = certificate;
    }
  }
  ERR_clear_error();
  return first;
}

int UrlSessionCaBundle::findBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type,
                                      const X509_NAME* name, X509_OBJECT* result) {
  if (type != X509_LU_X509) return 0;
  X509* found = bundleOf(lookup).addNamed(X509_LOOKUP_get_store(lookup), name);
  if (!found) return 0;
  // The result only borrows the certificate, which the bundle keeps, as OpenSSL's own lookups
  // leave it: the caller takes a reference of its own and never frees the result.
  const int set = X509_OBJECT_set1_X509(result, found);
  X509_free(found);
  return set;
}

int UrlSessionCaBundle::findIssuer(X509** issuer, X509_STORE_CTX* context, X509* certificate) {
  const int found = X509_STORE_CTX_get1_issuer(issuer, context, certificate);
  if (found != 0) return found;
  // Only the first lookup that knows the issuer's name was asked, and none if the store already
  // held that name: the bundle may hold another authority of it.
  X509_STORE* store = X509_STORE_CTX_get0_store(context);
  auto* lookup =
      store ? static_cast<X509_LOOKUP*>(X509_STORE_get_ex_data(store, lookupIndex())) : nullptr;
  if (!lookup || !bundleOf(lookup).addNamed(store, X509_get_issuer_name(certificate))) return 0;
  return X509_STORE_CTX_get1_issuer(issuer, context, certificate);
}

}  // namespace kestrune::platform
