#pragma once

#include <memory>

#include "core/data/remote/rest/client/HttpClientEngine.h"

namespace kestrune {

// A new engine over the platform URL session whose server-trust handler is a new certificate
// pinner; the session keeps no cookies of its own.
std::shared_ptr<HttpClientEngine> iOSHttpClientEngine();

}  // namespace kestrune
