#pragma once

#include "core/data/remote/rest/client/ConverterFactory.h"

namespace kestrune {

// The interface client's built-in factory: it converts only its own answer type, HttpResponse.
class DefaultConverterFactory : public ConverterFactory {
 public:
  std::shared_ptr<SuspendResponseConverter> suspendResponseConverter(
      const TypeData& typeData, const InterfaceClient& client) const override;
};

}  // namespace kestrune
