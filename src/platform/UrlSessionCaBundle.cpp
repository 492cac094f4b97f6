#include "platform/UrlSessionCaBundle.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <vector>

namespace kestrune::platform {

namespace {

using Shared = std::shared_ptr<UrlSessionCaBundle>;

void releaseBundle(void*, void* bundle, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<Shared*>(bundle);
}

// Where a store keeps the bundle it falls back on.
int bundleIndex() {
  static const int index =
      X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, &releaseBundle);
  return index;
}

// True when the server sent the authority that issued `certificate` and the chain it sent goes
// on to an authority the store already finds, as for every public server: the bundle is then not
// needed. A sent chain that ends short of the store may rest on one of the bundle's. Each sent
// certificate is looked at once, so a server sending many of one name costs no more than a scan.
bool sentChainReachesTheStore(X509_STORE_CTX* context, X509* certificate) {
  STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(context);
  const int count = sk_X509_num(sent);
  std::vector<bool> seen(count > 0 ? static_cast<std::size_t>(count) : 0U, false);
  std::vector<X509*> issued{certificate};
  bool reached = false;
  while (!reached && !issued.empty()) {
    X509* current = issued.back();
    issued.pop_back();
    for (int i = 0; i < count && !reached; ++i) {
      X509* other = sk_X509_value(sent, i);
      if (seen[static_cast<std::size_t>(i)] || X509_cmp(other, current) == 0 ||
          X509_check_issued(other, current) != X509_V_OK) {
        continue;
      }
      seen[static_cast<std::size_t>(i)] = true;
      X509* anchor = nullptr;
      if (X509_STORE_CTX_get1_issuer(&anchor, context, other) > 0) {
        X509_free(anchor);
        reached = true;
      } else {
        issued.push_back(other);
      }
    }
  }
  ERR_clear_error();
  return reached;
}

}  // namespace

UrlSessionCaBundle::UrlSessionCaBundle(std::string path, const std::atomic<bool>& stopping)
    : path_(std::move(path)), stopping_(stopping) {}

UrlSessionCaBundle::~UrlSessionCaBundle() {
  for (X509* certificate : certificates_) X509_free(certificate);
}

bool UrlSessionCaBundle::addAllTo(X509_STORE* store) {
  const bool whole = load();
  for (X509* certificate : certificates_) X509_STORE_add_cert(store, certificate);
  ERR_clear_error();
  return whole;
}

bool UrlSessionCaBundle::back(const Shared& bundle, X509_STORE* store) {
  const int index = bundleIndex();
  if (index < 0) return false;
  auto* kept = new Shared(bundle);
  if (X509_STORE_set_ex_data(store, index, kept) != 1) {
    delete kept;
    return false;
  }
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

bool UrlSessionCaBundle::addNamed(X509_STORE* store, const X509_NAME* subject) {
  load();
  bool added = false;
  for (X509* certificate : certificates_) {
    if (X509_NAME_cmp(X509_get_subject_name(certificate), subject) == 0 &&
        X509_STORE_add_cert(store, certificate) == 1) {
      added = true;
    }
  }
  ERR_clear_error();
  return added;
}

int UrlSessionCaBundle::findIssuer(X509** issuer, X509_STORE_CTX* context, X509* certificate) {
  const int found = X509_STORE_CTX_get1_issuer(issuer, context, certificate);
  if (found != 0 || sentChainReachesTheStore(context, certificate)) return found;
  // The folder is asked only while the store holds nothing of the issuer's name, so the bundle
  // is asked here for every authority of that name.
  X509_STORE* store = X509_STORE_CTX_get0_store(context);
  auto* bundle =
      store ? static_cast<Shared*>(X509_STORE_get_ex_data(store, bundleIndex())) : nullptr;
  if (!bundle || !(*bundle)->addNamed(store, X509_get_issuer_name(certificate))) return 0;
  return X509_STORE_CTX_get1_issuer(issuer, context, certificate);
}

}  // namespace kestrune::platform
