#pragma once

#include <kestrune/KRSDKError.h>

#include <exception>

namespace kestrune {

// The error object for the host's failure blocks: the converted failure's text as the domain (for
// an HttpError its status, a blank and its message; the not-initialised text for an unknown
// dependency; the stack-trace text when there is no message), the code -1991, no user information.
KRSDKError createNSErrorFromException(std::exception_ptr failure);

inline constexpr std::int64_t kFailureBlockErrorCode = -1991;

}  // namespace kestrune
