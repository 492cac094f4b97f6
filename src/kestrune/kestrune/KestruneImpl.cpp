/*
 * Adapts host callbacks to the initializer's callback interface and gives the shared
 * initialization two factories: one loads the dependencies and resolves the product's components,
 * and the other looks up a logger or yields null.
 */
#include "kestrune/kestrune/KestruneImpl.h"

#include "core/utils/createNSErrorFromException.h"
#include "kestrune/di/DependenciesManagerImpl.h"
#include "kestrune/di/KestruneComponents.h"

namespace kestrune {
namespace {

class HostCallbacks : public InitializerCallbacks {
 public:
  HostCallbacks(Kestrune::Success success, Kestrune::Failure failure)
      : success_(std::move(success)), failure_(std::move(failure)) {}

  void failureAction(std::exception_ptr e) override {
    // Exceptions become KRSDKError values before they reach the host; an empty function means the
    // outcome is dropped.
    if (failure_) failure_(createNSErrorFromException(e));
  }
  void successAction() override {
    if (success_) success_();
  }

 private:
  const Kestrune::Success success_;
  const Kestrune::Failure failure_;
};

}  // namespace

std::shared_ptr<KestruneImpl> KestruneImpl::create() {
  // Plain new is used because the constructor is private, and make_shared cannot reach it.
  return std::shared_ptr<KestruneImpl>(new KestruneImpl());
}

void KestruneImpl::didInitializeWithResult(Success success, Failure failure) {
  setInitializerCallbacks(std::make_shared<HostCallbacks>(std::move(success), std::move(failure)));
}

void KestruneImpl::initialize(const std::string& sdkToken, const KROptions& options) {
  // Only the flag is captured, so the factory keeps no reference to the caller's options when it
  // runs later on another thread.
  const bool enableLogging = options.enableLogging();
  initializeIfNeeded(
      sdkToken,
      [enableLogging]() -> std::shared_ptr<BaseInitializerComponents> {
        auto& manager = DependenciesManagerImpl::instance();
        manager.loadiOSDependencies(enableLogging);
        return manager.resolve<KestruneComponents>();
      },
      [] { return DependenciesManagerImpl::instance().resolveOrNull<Logger>(); });
}

}  // namespace kestrune
