#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "platform/urlSession/UrlSession.h"
#include "platform/urlSession/UrlSessionTrustStore.h"

namespace kestrune::platform {

// The certificate check of the URL session's TLS connections, in place of OpenSSL's own.
class UrlSessionTrustCheck {
 public:
  // Installs the check of a new connection to `host` on the connection's SSL context, which owns
  // it: the session's `trust` handler first, then `authorities`; `failure` gets why they could
  // not be used. False when it cannot be installed.
  static bool install(SSL_CTX* context, std::shared_ptr<const UrlSession::Trust> trust,
                      std::string host,
                      std::shared_ptr<const UrlSessionTrustStore::Authorities> authorities,
                      std::shared_ptr<std::string> failure);
};

}  // namespace kestrune::platform
