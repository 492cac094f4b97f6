#pragma once

#include <memory>

#include "core/data/remote/rest/client/InterfaceClient.h"

namespace kestrune {

class RestClient {
 public:
  virtual ~RestClient() = default;
  // The shared interface client; the same object on every call.
  virtual std::shared_ptr<const InterfaceClient> createClient() = 0;
};

}  // namespace kestrune
