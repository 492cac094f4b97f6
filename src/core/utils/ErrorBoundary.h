#pragma once

#include <kestrune/KRSDKError.h>

#include <exception>
#include <functional>

namespace kestrune {

// How failures cross the boundary of the exported classes.
//
// A failure of the exception kind is any std::exception except std::bad_alloc; everything else
// thrown (out of memory, objects that are not exceptions) is of the error kind and ends the
// process at the boundary.
class ErrorBoundary {
 public:
  static bool isExceptionKind(const std::exception_ptr& failure);

  // The error object for an error out-parameter: code 0, the fixed domain, the failure itself and
  // the kit's origin marker in the user information, and the failure's message as the localized
  // description when it has one.
  static KRSDKError outParameterError(std::exception_ptr failure);

  // Runs body for a call with an error out-parameter. True when body returns. When a failure
  // escapes: an error object that came from the host is the result error, a failure of the
  // exception kind becomes outParameterError; either is stored through error when it is not null
  // and the result is false. A failure of the error kind ends the process.
  static bool runOrFillError(KRSDKError* error, const std::function<void()>& body);

  // Runs body for a call without an error out-parameter: any failure ends the process.
  static void runOrEndProcess(const std::function<void()>& body);

  // Turns an error object from the host back into a failure and throws it: the kit's own failure
  // when the error object carries it with the kit's origin marker, else a HostErrorException that
  // keeps the error object.
  [[noreturn]] static void throwFromError(const KRSDKError& error);

  // Writes the diagnostic line to standard output, then reports the failure as unhandled (its
  // type and text) and ends the process abnormally.
  [[noreturn]] static void endProcess(const char* diagnosticLine, std::exception_ptr failure);

  static const char* const notPassedOnLine;
  static const char* const noErrorParameterLine;
};

}  // namespace kestrune
