#include "core/data/remote/rest/CertificatePinner.h"

#include <cstdio>

namespace kestrune {

platform::UrlSession::TrustDisposition CertificatePinner::onServerTrustChallenge(
    const std::string&) const {
  // Whatever the logging option; one write, so lines from several threads do not mix.
  std::fputs("CertificatePinner: No pins found for host\n", stdout);
  std::fflush(stdout);
  return platform::UrlSession::TrustDisposition::performDefaultHandling;
}

}  // namespace kestrune
