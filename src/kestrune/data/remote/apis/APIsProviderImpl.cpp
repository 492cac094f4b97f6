/*
 * Builds a new endpoint object on every call and hands it the one interface client given at
 * construction, so all endpoints share that client.
 */
#include "kestrune/data/remote/apis/APIsProviderImpl.h"

#include <utility>

#include "core/data/remote/apis/CommonAPIsImpl.h"
#include "kestrune/data/remote/apis/CDPAPIsImpl.h"

namespace kestrune {

APIsProviderImpl::APIsProviderImpl(std::shared_ptr<const InterfaceClient> interfaceClient)
    : interfaceClient_(std::move(interfaceClient)) {}

std::shared_ptr<CDPAPIs> APIsProviderImpl::cdpAPIs() {
  auto apis = std::make_shared<CDPAPIsImpl>();
  // This must happen before the object is returned, because CDPAPIsImpl throws on any request made
  // without a client.
  apis->setApiClient(interfaceClient_);
  return apis;
}

std::shared_ptr<CommonAPIs> APIsProviderImpl::commonAPIs() {
  auto apis = std::make_shared<CommonAPIsImpl>();
  apis->setApiClient(interfaceClient_);
  return apis;
}

}  // namespace kestrune
