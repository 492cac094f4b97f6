#pragma once

#include <kestrune/KRSDKError.h>

#include "core/utils/exception/Exception.h"

namespace kestrune {

// An error object that came back from the host, as a failure: its message is the error's
// localized description, and the very error object travels along so that it can be handed back.
class HostErrorException : public Exception {
 public:
  explicit HostErrorException(KRSDKError error)
      : Exception(error.localizedDescription()), error_(std::move(error)) {}

  const KRSDKError& error() const noexcept { return error_; }

 private:
  KRSDKError error_;
};

}  // namespace kestrune
