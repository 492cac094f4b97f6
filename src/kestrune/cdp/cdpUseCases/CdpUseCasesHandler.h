#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/utils/coroutinesDispatcher/Flow.h"
#include "core/utils/record/OrderedMap.h"
#include "kestrune/data/models/KRUser.h"

namespace kestrune {

// One cold stream per customer-data endpoint. Building a stream reads the server configuration
// (and, but for ident, the stored cookies for the Cookie header), so a storage failure there is
// thrown to the builder; collecting it sends the request, stores the answer's first Set-Cookie
// value and the data that belong to the call, and yields the answer's body text. Only call an
// operation when its path is configured.
class CdpUseCasesHandler {
 public:
  virtual ~CdpUseCasesHandler() = default;

  // Stores the users passed in (replacing the stored ones) after the answer.
  virtual Flow<std::string> identCall(const std::vector<KRUser>& users) = 0;
  // Stores the answer's UMID and permissions, when it has them.
  virtual Flow<std::string> infoCall() = 0;
  // A notificationsVersion of -1 sends no notification entry.
  virtual Flow<std::string> infoPostCall(const OrderedMap<std::string, bool>& permissions,
                                         const std::string& notificationsName,
                                         std::int32_t notificationsVersion) = 0;
  virtual Flow<std::string> trackCall(const OrderedMap<std::string, std::string>& events) = 0;
};

}  // namespace kestrune
