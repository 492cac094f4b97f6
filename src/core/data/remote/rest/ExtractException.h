#pragma once

#include <exception>

namespace kestrune {

// The plain exception whose message the host sees: an HttpError becomes "<status> <message>", a
// GenericError its message, an unknown dependency the "accessed before initialization" text; any
// other failure is returned as it is.
std::exception_ptr extractExceptionFromRestClientExceptionOrReturnException(
    std::exception_ptr exception);

}  // namespace kestrune
