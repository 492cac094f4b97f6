/*
 * Default facade wrappers: both tryOrReThrow forms convert only an unknown-dependency failure and
 * let all others through, while tryOrThrow sends exception-kind failures to the error callback.
 */
#include "core/utils/SDKMainClassUtils.h"

#include "core/data/remote/rest/ExtractException.h"
#include "core/utils/ErrorBoundary.h"
#include "core/utils/createNSErrorFromException.h"
#include "core/utils/serviceLocator/UnRegisteredDependencyException.h"

namespace kestrune {

namespace {

// Called inside a handler of UnRegisteredDependencyException: the conversion gives the
// not-initialised failure, and the caught one is dropped.
[[noreturn]] void rethrowAsNotInitialised() {
  std::rethrow_exception(
      extractExceptionFromRestClientExceptionOrReturnException(std::current_exception()));
}

}  // namespace

std::any SDKMainClassUtils::tryOrReThrow(const ValueFunction& function) {
  try {
    return function();
  } catch (const UnRegisteredDependencyException&) {
    rethrowAsNotInitialised();
  }
}

void SDKMainClassUtils::tryOrReThrow(const VoidFunction& function) {
  try {
    function();
  } catch (const UnRegisteredDependencyException&) {
    rethrowAsNotInitialised();
  }
}

void SDKMainClassUtils::tryOrThrow(const VoidFunction& function,
                                   const ErrorCallback& errorCallback) {
  try {
    function();
  } catch (...) {
    auto failure = std::current_exception();
    // An error-kind failure is rethrown unchanged from inside the handler, so the same object
    // reaches the boundary that ends the process.
    if (!ErrorBoundary::isExceptionKind(failure)) throw;
    // A throw from errorCallback itself escapes to the caller.
    errorCallback(createNSErrorFromException(failure));
  }
}

}  // namespace kestrune
