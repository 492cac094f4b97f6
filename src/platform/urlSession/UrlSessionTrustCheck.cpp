#include "platform/urlSession/UrlSessionTrustCheck.h"

#include <openssl/x509.h>

#include <cstdlib>

#include "platform/threads/ForkGate.h"

namespace kestrune::platform {

namespace {

// What the TLS verification of one connection needs; owned by the connection's SSL_CTX, which
// may outlive the transfer that opened it.
struct TrustContext {
  std::shared_ptr<const UrlSession::Trust> trust;
  std::string host;
  std::shared_ptr<const UrlSessionTrustStore::Authorities> authorities;
  std::shared_ptr<std::string> failure;       // where a failure that the engine cannot word goes
  unsigned process = ForkGate::generation();  // the one whose engine verifies, counted in forks
};

void freeTrustContext(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<TrustContext*>(pointer);
}

int trustIndex() {
  static const int index =
      SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &freeTrustContext);
  return index;
}

// Verifies the chain of `context` over `store` exactly as OpenSSL was about to over the
// connection's own (empty) store: with the parameters that OpenSSL and libcurl set on `context`,
// libcurl's verification flags among them. The outcome goes back to `context`.
int verifyOver(X509_STORE* store, X509_STORE_CTX* context) {
  X509_STORE_CTX* own = X509_STORE_CTX_new();
  int verified = 0;
  int error = X509_V_ERR_OUT_OF_MEM;
  if (own && X509_STORE_CTX_init(own, store, X509_STORE_CTX_get0_cert(context),
                                 X509_STORE_CTX_get0_untrusted(context)) == 1) {
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(own);
    X509_VERIFY_PARAM_set_inh_flags(param, X509_VP_FLAG_OVERWRITE | X509_VP_FLAG_RESET_FLAGS);
    if (X509_VERIFY_PARAM_inherit(param, X509_STORE_CTX_get0_param(context)) == 1) {
      X509_STORE_CTX_set_verify_cb(own, X509_STORE_CTX_get_verify_cb(context));
      const int sslIndex = SSL_get_ex_data_X509_STORE_CTX_idx();
      X509_STORE_CTX_set_ex_data(own, sslIndex, X509_STORE_CTX_get_ex_data(context, sslIndex));
      verified = X509_verify_cert(own) > 0 ? 1 : 0;
      error = X509_STORE_CTX_get_error(own);
      X509_STORE_CTX_set_error_depth(context, X509_STORE_CTX_get_error_depth(own));
      if (STACK_OF(X509)* chain = X509_STORE_CTX_get1_chain(own)) {
        X509_STORE_CTX_set0_verified_chain(context, chain);
      }
    }
  }
  X509_STORE_CTX_free(own);
  X509_STORE_CTX_set_error(context, verified ? X509_V_OK : error);
  return verified;
}

// The session's handler first; then the authorities of the exchange that opened the connection,
// waited for here if their parse has not ended.
int verifyServerTrust(X509_STORE_CTX* context, void* argument) {
  const auto* trust = static_cast<const TrustContext*>(argument);
  if (trust->trust && trust->trust->handler) {
    const auto disposition = trust->trust->handler(trust->host);
    // A handler that forked comes back here in the child too, where the rest of libcurl's pass
    // would go on with the parent's handshake and requests over the parent's sockets. The child's
    // only thread ends instead, and the process with it, as when the engine loop finds itself in
    // a child.
    if (ForkGate::generation() != trust->process) std::exit(0);
    if (disposition == UrlSession::TrustDisposition::cancel) {
      X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
      return 0;
    }
  }
  X509_STORE* store = trust->authorities->store();
  if (!store) {
    *trust->failure = trust->authorities->failure();
    X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  return verifyOver(store, context);
}

}  // namespace

bool UrlSessionTrustCheck::install(
    SSL_CTX* context, std::shared_ptr<const UrlSession::Trust> trust, std::string host,
    std::shared_ptr<const UrlSessionTrustStore::Authorities> authorities,
    std::shared_ptr<std::string> failure) {
  auto* check = new TrustContext{std::move(trust), std::move(host), std::move(authorities),
                                 std::move(failure)};
  if (SSL_CTX_set_ex_data(context, trustIndex(), check) != 1) {
    delete check;
    return false;
  }
  SSL_CTX_set_cert_verify_callback(context, &verifyServerTrust, check);
  return true;
}

}  // namespace kestrune::platform
