#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace kestrune::test {

// What a host's callback throws: an exception like any other, which the kit must not take for its
// own.
struct HostFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of the HostFailure that call let out, or "nothing thrown".
std::string hostFailureOf(const std::function<void()>& call);

}  // namespace kestrune::test
