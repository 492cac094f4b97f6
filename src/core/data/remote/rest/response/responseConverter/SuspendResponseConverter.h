#pragma once

#include "core/data/remote/rest/response/responseConverter/BaseRequestConverter.h"

namespace kestrune {

// Serves the suspending operations that return a Response: the answer becomes Response::Success,
// or Response::Failure with the transport error; the conversion itself never fails.
class SuspendResponseConverter : public BaseRequestConverter {
 public:
  std::shared_ptr<ConverterFactory::SuspendResponseConverter> suspendResponseConverter(
      const TypeData& typeData, const InterfaceClient& client) const override;
};

}  // namespace kestrune
