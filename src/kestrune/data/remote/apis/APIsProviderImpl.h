/*
 * Declares the provider that holds a single interface client and builds each endpoint object on
 * it.
 */
#pragma once

#include <memory>

#include "core/data/remote/rest/client/InterfaceClient.h"
#include "kestrune/data/remote/apis/APIsProvider.h"

namespace kestrune {

class APIsProviderImpl : public APIsProvider {
 public:
  explicit APIsProviderImpl(std::shared_ptr<const InterfaceClient> interfaceClient);

  std::shared_ptr<CDPAPIs> cdpAPIs() override;
  std::shared_ptr<CommonAPIs> commonAPIs() override;

 private:
  // Fixed at construction and shared with every endpoint object the provider makes.
  const std::shared_ptr<const InterfaceClient> interfaceClient_;
};

}  // namespace kestrune
