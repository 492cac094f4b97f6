#pragma once

// The kit's public entry point run against a loopback server that stands in for the token host
// and the customer-data endpoints (one HTTPS server for both), as a host's main thread drives it:
// each call waits on the main run loop for its callback.

#include <cstdint>
#include <string>

#include "support/TestServer.h"

namespace kestrune::bench {

// The host and path of the token-validation URL the kit was built with.
std::string tokenHost();
std::string tokenPath();

// The server's answers: the configuration (pointing back at the same server), an ident answer
// that sets the visitor cookie, info and track.
test::ScriptedResponse kitServerAnswer(const test::RecordedRequest& request, std::uint16_t port);

// Sends the token host to the loopback server and trusts its authority.
void pointTheKitAt(std::uint16_t port, const std::string& caFile);

// Each returns true on success. `seconds` receives the time from the call to the callback;
// `hostSeconds` only the time the host thread spent in the call.
bool initializeKit(double* seconds = nullptr);
bool identifyUser(const std::string& email = "a@example.org");
bool logOneEvent(double* hostSeconds = nullptr);

}  // namespace kestrune::bench
