#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/data/remote/rest/RestClientException.h"
#include "core/data/remote/rest/response/wrappers/Response.h"
#include "core/intializer/BaseInitializerComponents.h"
#include "core/intializer/InitializerCallbacks.h"
#include "core/intializer/InternalInitializer.h"
#include "core/utils/concurrency/SharedSlot.h"
#include "core/utils/exception/NotInitializedMessage.h"

namespace kestrune {

// Loads the components once, validates the SDK token against the token-validation endpoint and
// keeps the server configuration it answers with. Only the token's digest is ever sent. Instances
// are shared objects: work in flight keeps its initializer alive.
class InternalInitializerImpl : public InternalInitializer,
                                public std::enable_shared_from_this<InternalInitializerImpl> {
 public:
  static constexpr const char* kUnknownErrorMessage = "Unknown error! while initializing the SDK";

  void clearCookies() override;
  void clearData() override;
  virtual std::string getConfigKeyName() = 0;
  virtual std::string getConfigURL() = 0;
  bool isInitialized() override;

  // Registers and resolves the components on the background task; runs there only.
  using ComponentsLoader = std::function<std::shared_ptr<BaseInitializerComponents>()>;
  // Resolves the logger while the components are not there yet; may give nothing.
  using LoggerLookup = std::function<std::shared_ptr<Logger>()>;

 protected:
  // Runs block when the components are in place, else throws the not-initialised failure.
  void doOrThrowIfNotInitialized(const std::function<void()>& block);
  // The first call starts one background task that loads the components and validates the token;
  // every later call, also one that overlaps the first, only logs "Already initialized" once the
  // components are there.
  void initializeIfNeeded(std::string sdkToken, ComponentsLoader loadComponents,
                          LoggerLookup loggerLookup);
  // The first registration wins; an outcome that already happened is not replayed.
  void setInitializerCallbacks(std::shared_ptr<InitializerCallbacks> callbacks);

 private:
  void loadAndValidate(const std::string& sdkToken, const ComponentsLoader& loadComponents);
  void onLoadingFailed(std::exception_ptr failure, const LoggerLookup& loggerLookup);
  void validateSDKToken(const std::string& sdkToken);
  void onValidationSucceeded(const Response<std::string>::Success& answer);
  void onValidationFailed(const std::string& sdkToken, const RestClientExceptionPtr& e);
  void onFailedToValidateSDKToken(const RestClientExceptionPtr& e);
  std::shared_ptr<BaseInitializerComponents> componentsOrThrow();

  std::atomic<bool> initialized_{false};
  SharedSlot<BaseInitializerComponents> components_;
  // Written on the host's thread, read on the main thread.
  SharedSlot<InitializerCallbacks> initializerCallbacks_;
  // Touched on the main thread only; never reset.
  std::int32_t retryCount_ = 0;
  // Set by the first initialize, so overlapping calls start one loading task.
  std::atomic<bool> started_{false};
};

}  // namespace kestrune
