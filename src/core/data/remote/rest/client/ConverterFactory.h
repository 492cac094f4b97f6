#pragma once

#include <any>
#include <memory>

#include "core/data/remote/rest/client/HttpResponse.h"
#include "core/data/remote/rest/client/TypeData.h"
#include "core/utils/coroutinesDispatcher/Suspend.h"

namespace kestrune {

class InterfaceClient;

// A converter factory of the interface client. For each endpoint operation the client asks its
// factories in order and uses the first converter it gets; a factory that cannot convert the
// declared type answers nullptr.
class ConverterFactory {
 public:
  class RequestParameterConverter {
   public:
    virtual ~RequestParameterConverter() = default;
    virtual std::any convert(std::any parameter) const = 0;
  };
  // For operations that return at once (a cold stream): gets the request still to be performed.
  class ResponseConverter {
   public:
    virtual ~ResponseConverter() = default;
    virtual std::any convert(Suspend<HttpResponse> performRequest) const = 0;
  };
  // For suspending operations: gets the answer.
  class SuspendResponseConverter {
   public:
    virtual ~SuspendResponseConverter() = default;
    virtual Suspend<std::any> convert(HttpResponse response) const = 0;
  };

  virtual ~ConverterFactory() = default;

  virtual std::shared_ptr<RequestParameterConverter> requestParameterConverter(
      const TypeData& /*parameterType*/, const TypeData& /*requestType*/) const {
    return nullptr;
  }
  virtual std::shared_ptr<ResponseConverter> responseConverter(
      const TypeData& /*typeData*/, const InterfaceClient& /*client*/) const {
    return nullptr;
  }
  virtual std::shared_ptr<SuspendResponseConverter> suspendResponseConverter(
      const TypeData& /*typeData*/, const InterfaceClient& /*client*/) const {
    return nullptr;
  }
};

// How the interface client takes a converter's type-erased result as the declared type; a
// result type may specialise it.
template <class R>
struct ConvertedResult {
  static R from(std::any result) { return std::any_cast<R>(std::move(result)); }
};

}  // namespace kestrune
