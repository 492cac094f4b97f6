/*
 * Carries failures across the boundary to host code that takes errors as a KRSDKError
 * out-parameter. runOrFillError turns a throw into such an error, and throwFromError turns an
 * error back into a throw. Failures that cannot be carried end the process through endProcess,
 * with a one-line diagnostic.
 */
#include "core/utils/ErrorBoundary.h"

#include <cstdio>
#include <iostream>
#include <new>

#include "core/utils/HostErrorException.h"
#include "core/utils/ThrownText.h"

namespace kestrune {

const char* const ErrorBoundary::notPassedOnLine =
    "Kestrune: a failure that is not an exception is not passed on as an error object; the program "
    "will be terminated.";
const char* const ErrorBoundary::noErrorParameterLine =
    "Kestrune: this operation passes no failure on as an error object; the program will be "
    "terminated.";

// std::bad_alloc counts as not carriable, like throws of non-std types, so running out of memory
// ends the process instead of producing an error object.
bool ErrorBoundary::isExceptionKind(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

KRSDKError ErrorBoundary::outParameterError(std::exception_ptr failure) {
  // The failure itself rides in userInfo, next to the origin marker that throwFromError checks.
  KRSDKError::UserInfo userInfo{{KRSDKError::exceptionKey, failure},
                                {KRSDKError::originKey, std::string(KRSDKError::originMarker)}};
  if (auto message = thrownMessage(failure)) {
    userInfo.emplace(KRSDKError::localizedDescriptionKey, *message);
  }
  return KRSDKError(KRSDKError::exceptionDomain, 0, std::move(userInfo));
}

bool ErrorBoundary::runOrFillError(KRSDKError* error, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const HostErrorException& fromHost) {
    // An error that came from the host passes back unchanged instead of being wrapped again.
    if (error) *error = fromHost.error();
  } catch (...) {
    auto failure = std::current_exception();
    if (!isExceptionKind(failure)) endProcess(notPassedOnLine, failure);
    if (error) *error = outParameterError(failure);
  }
  return false;
}

void ErrorBoundary::runOrEndProcess(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    endProcess(noErrorParameterLine, std::current_exception());
  }
}

void ErrorBoundary::throwFromError(const KRSDKError& error) {
  const auto& userInfo = error.userInfo();
  if (auto failure = error.failure(); failure && userInfo) {
    auto origin = userInfo->find(KRSDKError::originKey);
    const auto* marker =
        origin == userInfo->end() ? nullptr : std::get_if<std::string>(&origin->second);
    // An error that carries both a failure and the marker gets its original exception rethrown;
    // anything else is wrapped in HostErrorException, which runOrFillError unwraps back to the
    // same error.
    if (marker && *marker == KRSDKError::originMarker) std::rethrow_exception(failure);
  }
  throw HostErrorException(error);
}

namespace {

// Rethrows where no handler can catch: the run time's own unhandled-failure report (the failure's
// type and text) follows, and the process aborts.
[[noreturn]] void reportUnhandled(std::exception_ptr failure) noexcept {
  std::rethrow_exception(failure);
}

}  // namespace

// The line is flushed first so that it appears before the abort brought on by the rethrow inside a
// noexcept function.
void ErrorBoundary::endProcess(const char* diagnosticLine, std::exception_ptr failure) {
  std::cout << diagnosticLine << std::endl;
  std::fflush(stdout);
  reportUnhandled(failure);
}

}  // namespace kestrune
