/*
 * Builds a platform HTTP engine whose trust callback asks, for each host, a certificate pinner.
 * Each engine gets its own pinner, created here and kept in the lambda.
 */
#include "core/data/remote/rest/iOSHttpClientEngine.h"

#include "core/data/remote/rest/CertificatePinning.h"

namespace kestrune {

std::shared_ptr<HttpClientEngine> iOSHttpClientEngine() {
  return std::make_shared<HttpClientEngine>(
      [pinner = CertificatePinning::createPinner()](const std::string& host) {
        return pinner.onServerTrustChallenge(host);
      });
}

}  // namespace kestrune
