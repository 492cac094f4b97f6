#pragma once

#include <set>
#include <string>

#include "platform/urlSession/UrlSession.h"

namespace kestrune {

// The URL session's server-trust handler. It holds no pins, so at each challenge it says so on
// standard output and leaves the decision to the system's own certificate validation.
class CertificatePinner {
 public:
  CertificatePinner() = default;

  const std::set<std::string>& pinnedCertificates() const noexcept { return pinnedCertificates_; }
  bool validateTrust() const noexcept { return validateTrust_; }

  platform::UrlSession::TrustDisposition onServerTrustChallenge(const std::string& host) const;

 private:
  std::set<std::string> pinnedCertificates_;
  bool validateTrust_ = true;
};

}  // namespace kestrune
