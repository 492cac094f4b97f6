#pragma once

#include <optional>
#include <string>

#include "core/data/remote/rest/response/wrappers/ResponsePayload.h"
#include "core/utils/coroutinesDispatcher/Flow.h"
#include "core/utils/record/OrderedMap.h"
#include "kestrune/data/models/Permissions.h"

namespace kestrune {

// The customer-data endpoints. Each operation returns at once with a cold stream: every
// collection sends the request once and yields the answer, or fails with the transport's failure.
// `url` is the endpoint's full URL; a given cookie is sent as the "Cookie" header even when empty;
// map entries without a value are left out.
class CDPAPIs {
 public:
  using Parameters = OrderedMap<std::string, std::optional<std::string>>;

  virtual ~CDPAPIs() = default;

  virtual Flow<ResponsePayload> ident(std::string url, Parameters queryMap) = 0;
  virtual Flow<ResponsePayload> infoGET(std::string url, std::optional<std::string> cookie) = 0;
  virtual Flow<ResponsePayload> infoPOST(std::string url, std::optional<std::string> cookie,
                                         models::Permissions body) = 0;
  virtual Flow<ResponsePayload> track(std::string url, std::optional<std::string> cookie,
                                      Parameters fields) = 0;
};

}  // namespace kestrune
