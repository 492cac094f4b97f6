/*
 * Drives one initialization. initializeIfNeeded starts a background task that loads the components
 * and then asks the server to validate the SDK token; the answer's configuration member is stored
 * and the host's callbacks hear of success or failure. Loading failures go through onLoadingFailed
 * and request failures through onValidationFailed. The components slot serves as the readiness
 * check for clearCookies and clearData, while initialized_ turns true only once a configuration
 * was stored. Each asynchronous step captures shared_from_this, so the object must be owned by a
 * shared_ptr.
 */
#include "core/intializer/InternalInitializerImpl.h"

#include <nlohmann/json.hpp>

#include "core/data/remote/rest/GenericError.h"
#include "core/data/remote/rest/RequestExecuter.h"
#include "core/utils/coroutinesDispatcher/IosDispatchers.h"
#include "core/utils/coroutinesDispatcher/TaskScope.h"
#include "core/utils/exception/Exception.h"
#include "core/utils/json/Json.h"
#include "core/utils/stringUtils/StringUtils.h"
#include "platform/urlSession/UrlSession.h"

namespace kestrune {
namespace {

// The kit's reader refuses nesting that writing the member back could not survive and reads wide
// objects in linear time; a repeated member keeps its first place and its last value.
nlohmann::ordered_json parseAnswer(const std::string& text) {
  auto answer = Json::parse(text);
  // Only an object can carry the configuration member; an array or scalar answer is refused here
  // with its JSON type name.
  if (!answer.is_object()) {
    throw Exception(std::string("Expected a JSON object, but found ") + answer.type_name());
  }
  return answer;
}

}  // namespace

void InternalInitializerImpl::clearCookies() {
  // Fails with the not-initialised message until loading has stored the components, even while
  // token validation is still running.
  doOrThrowIfNotInitialized([this] { components_.load()->cookies->clearCookies(); });
}

void InternalInitializerImpl::clearData() {
  doOrThrowIfNotInitialized([this] { components_.load()->localStorage->clear(); });
}

bool InternalInitializerImpl::isInitialized() { return initialized_.load(); }

void InternalInitializerImpl::doOrThrowIfNotInitialized(const std::function<void()>& block) {
  if (!components_.load()) throw Exception(std::string(kNotInitializedMessage));
  block();
}

void InternalInitializerImpl::setInitializerCallbacks(
    std::shared_ptr<InitializerCallbacks> callbacks) {
  initializerCallbacks_.setIfEmpty(std::move(callbacks));
}

void InternalInitializerImpl::initializeIfNeeded(std::string sdkToken,
                                                 ComponentsLoader loadComponents,
                                                 LoggerLookup loggerLookup) {
  // exchange sets the flag and returns the old value in one step, so of two racing calls exactly
  // one sees false and goes on.
  if (started_.exchange(true)) {
    if (const auto components = components_.load()) components->logger->log("Already initialized");
    return;
  }
  auto self = shared_from_this();
  // A throw from the launched work lands in onLoadingFailed; the lookup is captured because the
  // components may not exist by then.
  TaskScope loading(CoroutinesDispatcher::instance().defaultDispatcher,
                    [self, loggerLookup](std::exception_ptr failure) {
                      self->onLoadingFailed(failure, loggerLookup);
                    });
  // HTTP is set up and the trusted authorities parsed on the pool while the components load, so
  // that the token request waits for the slower of the two, not for both in turn; first, since
  // the parse is the longer of the two.
  platform::UrlSession::prepare();
  loading.launch(
      [self, sdkToken = std::move(sdkToken), loadComponents = std::move(loadComponents)] {
        self->loadAndValidate(sdkToken, loadComponents);
      });
}

void InternalInitializerImpl::loadAndValidate(const std::string& sdkToken,
                                              const ComponentsLoader& loadComponents) {
  // Stored before validation so that componentsOrThrow in the request and its callbacks finds
  // them; if loadComponents throws, validation never starts.
  components_.store(loadComponents());
  validateSDKToken(sdkToken);
}

void InternalInitializerImpl::onLoadingFailed(std::exception_ptr failure,
                                              const LoggerLookup& loggerLookup) {
  // Nothing may leave the background task: the failure is logged when a logger can be had and
  // handed to the host's failure callback on the main thread.
  std::string message;
  std::shared_ptr<const std::exception> reported;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    message = messageOf(e).value_or(stackTraceTextOf(e));
  } catch (...) {
    message = "Unknown error! while initializing the SDK";
  }
  std::shared_ptr<Logger> logger;
  if (const auto components = components_.load()) {
    logger = components->logger;
  } else {
    // A lookup that throws counts as no logger, so reporting the first failure cannot itself fail.
    try {
      logger = loggerLookup ? loggerLookup() : nullptr;
    } catch (...) {
      logger = nullptr;
    }
  }
  auto self = shared_from_this();
  TaskScope(CoroutinesDispatcher::instance().mainDispatcher).launch([self, message, logger] {
    self->initialized_.store(false);
    if (const auto callbacks = self->initializerCallbacks_.load()) {
      callbacks->failureAction(std::make_exception_ptr(Exception(message)));
    }
    if (logger) logger->log(message);
  });
}

void InternalInitializerImpl::validateSDKToken(const std::string& sdkToken) {
  auto self = shared_from_this();
  const Suspend<Response<std::string>> call(
      [self, sdkToken](Suspend<Response<std::string>>::Resume resume,
                       Suspend<Response<std::string>>::Fail fail) {
        const auto url = self->getConfigURL();
        // Computed inside the suspended body, so each retry reads the URL and hashes the token
        // again before sending "Bearer " plus the digest.
        const auto digest = StringUtils::stringToSha256String(sdkToken);
        self->componentsOrThrow()
            ->commonAPIs->validateSDKToken(url, "Bearer " + digest)
            .start(std::move(resume), std::move(fail));
      });
  RequestExecuter::instance().execute<std::string>(
      call,
      [self](const Response<std::string>::Success& answer) { self->onValidationSucceeded(answer); },
      [self, sdkToken](RestClientExceptionPtr e) { self->onValidationFailed(sdkToken, e); });
}

void InternalInitializerImpl::onValidationSucceeded(const Response<std::string>::Success& answer) {
  const auto key = getConfigKeyName();
  const auto json = parseAnswer(answer.data.value_or(""));
  const auto components = componentsOrThrow();
  const auto member = json.find(key);
  if (member != json.end()) {
    // The member's value is stored as JSON text; with key "cfg" and answer {"cfg":{"a":1}},
    // sdkConfigs receives {"a":1}.
    components->sdkConfigs->set(member->dump());
    initialized_.store(true);
    if (const auto callbacks = initializerCallbacks_.load()) callbacks->successAction();
    return;
  }
  // A valid answer without the key is a failure, but it leaves initialized_ untouched and is not
  // retried.
  if (const auto callbacks = initializerCallbacks_.load()) {
    callbacks->failureAction(std::make_exception_ptr(Exception(std::string(kUnknownErrorMessage))));
  }
  components->logger->log(kUnknownErrorMessage);
}

void InternalInitializerImpl::onValidationFailed(const std::string& sdkToken,
                                                 const RestClientExceptionPtr& e) {
  // The count is checked before it grows: failures seen at counts 0, 1 and 2 may retry, so at most
  // three retries follow the first attempt and the fourth failure is reported.
  if (retryCount_ > 2) {
    onFailedToValidateSDKToken(e);
    return;
  }
  ++retryCount_;
  // Only a GenericError is retried; any other error is reported at once, though it has still used
  // up one count.
  if (dynamic_cast<const GenericError*>(e.get()) != nullptr) {
    validateSDKToken(sdkToken);
  } else {
    onFailedToValidateSDKToken(e);
  }
}

void InternalInitializerImpl::onFailedToValidateSDKToken(const RestClientExceptionPtr& e) {
  initialized_.store(false);
  if (const auto callbacks = initializerCallbacks_.load()) {
    std::exception_ptr failure;
    try {
      // The error becomes an exception_ptr by being thrown through raise and caught again here.
      e->raise();
    } catch (...) {
      failure = std::current_exception();
    }
    callbacks->failureAction(failure);
  }
  componentsOrThrow()->logger->log(e->messageText());
}

std::shared_ptr<BaseInitializerComponents> InternalInitializerImpl::componentsOrThrow() {
  auto components = components_.load();
  if (!components) throw Exception(std::string(kNotInitializedMessage));
  return components;
}

}  // namespace kestrune
