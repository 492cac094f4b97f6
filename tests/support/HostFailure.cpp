/*
 * Runs a call and returns a thrown HostFailure's text; any other exception propagates.
 */
#include "support/HostFailure.h"

namespace kestrune::test {

std::string hostFailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const HostFailure& failure) {
    return failure.what();
  }
  return "nothing thrown";
}

}  // namespace kestrune::test
