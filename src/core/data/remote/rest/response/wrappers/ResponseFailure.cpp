/*
 * Gives a failure a text made of its own address, in step with its comparison by identity.
 */
#include "core/data/remote/rest/response/wrappers/ResponseFailure.h"

#include <cstdio>

namespace kestrune {

std::string ResponseFailure::toString() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return std::string("Response.Failure@") + address;
}

}  // namespace kestrune
