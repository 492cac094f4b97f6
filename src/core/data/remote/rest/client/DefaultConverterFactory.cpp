/*
 * For an operation declared to return HttpResponse, hands the answer on unchanged inside a Suspend
 * made with value; any other declared type gets nullptr, leaving conversion to another factory.
 */
#include "core/data/remote/rest/client/DefaultConverterFactory.h"

namespace kestrune {

namespace {

class ResponseAsIs : public ConverterFactory::SuspendResponseConverter {
 public:
  Suspend<std::any> convert(HttpResponse response) const override {
    return Suspend<std::any>::value(std::any(std::move(response)));
  }
};

}  // namespace

std::shared_ptr<ConverterFactory::SuspendResponseConverter>
DefaultConverterFactory::suspendResponseConverter(const TypeData& typeData,
                                                  const InterfaceClient&) const {
  if (typeData.type() != typeid(HttpResponse)) return nullptr;
  return std::make_shared<ResponseAsIs>();
}

}  // namespace kestrune
