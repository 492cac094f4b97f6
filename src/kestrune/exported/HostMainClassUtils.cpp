#include "kestrune/exported/HostMainClassUtils.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/utils/ErrorBoundary.h"
#include "core/utils/exception/Exception.h"

namespace kestrune::exported {

namespace {

// Stands for "no error": the out-parameter is a value, so the host's writing is seen as a change.
KRSDKError unsetError() {
  return KRSDKError("kestrune.error.unset", std::numeric_limits<std::int64_t>::min());
}

void throwIfSet(const KRSDKError& error) {
  if (!(error == unsetError())) ErrorBoundary::throwFromError(error);
}

}  // namespace

HostMainClassUtils::HostMainClassUtils(std::shared_ptr<KRSDKCoreSDKMainClassUtils> host)
    : host_(std::move(host)) {
  if (!host_) throw std::invalid_argument("host must not be null");
}

std::any HostMainClassUtils::tryOrReThrow(const ValueFunction& function) {
  KRSDKError error = unsetError();
  std::any result = host_->tryOrReThrowAndReturnErrorFunction(&error, function);
  throwIfSet(error);
  return result;
}

void HostMainClassUtils::tryOrReThrow(const VoidFunction& function) {
  KRSDKError error = unsetError();
  if (host_->tryOrReThrowAndReturnErrorFunction_(&error, function)) return;
  throwIfSet(error);
  throw Exception();  // a failure the host did not describe
}

void HostMainClassUtils::tryOrThrow(const VoidFunction& function,
                                    const ErrorCallback& errorCallback) {
  host_->tryOrThrowFunction(function, errorCallback);
}

}  // namespace kestrune::exported
