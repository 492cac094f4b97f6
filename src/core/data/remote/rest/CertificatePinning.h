#pragma once

#include "core/data/remote/rest/CertificatePinner.h"

namespace kestrune {

class CertificatePinning {
 public:
  // A new pinner without pins and with trust validation on.
  static CertificatePinner createPinner() { return CertificatePinner(); }
};

}  // namespace kestrune
