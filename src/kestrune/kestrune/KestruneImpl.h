#pragma once

#include <memory>

#include "kestrune/kestrune/CommonKestruneImpl.h"

namespace kestrune {

// The product's initializer: loads the product's components through the process-wide dependency
// manager. Made as a shared object (work in flight keeps it alive).
class KestruneImpl : public CommonKestruneImpl {
 public:
  static std::shared_ptr<KestruneImpl> create();

  void didInitializeWithResult(Success success, Failure failure) override;
  void initialize(const std::string& sdkToken, const KROptions& options) override;

 private:
  KestruneImpl() = default;
};

}  // namespace kestrune
