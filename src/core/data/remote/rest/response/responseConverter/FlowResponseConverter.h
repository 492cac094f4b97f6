#pragma once

#include "core/data/remote/rest/response/responseConverter/BaseRequestConverter.h"

namespace kestrune {

// Serves the operations that return a cold stream of ResponsePayload: each collection performs
// the request and emits one payload, or fails with the answer error for a status above 299.
class FlowResponseConverter : public BaseRequestConverter {
 public:
  std::shared_ptr<ResponseConverter> responseConverter(
      const TypeData& typeData, const InterfaceClient& client) const override;
};

}  // namespace kestrune
