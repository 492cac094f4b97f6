/*
 * Runs the failure through the REST client extraction, takes the thrown text of the result and
 * pairs it with kFailureBlockErrorCode.
 */
#include "core/utils/createNSErrorFromException.h"

#include "core/data/remote/rest/ExtractException.h"
#include "core/utils/ThrownText.h"

namespace kestrune {

KRSDKError createNSErrorFromException(std::exception_ptr failure) {
  return KRSDKError(thrownText(extractExceptionFromRestClientExceptionOrReturnException(failure)),
                    kFailureBlockErrorCode);
}

}  // namespace kestrune
