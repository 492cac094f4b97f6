/*
 * Exposes the kit's facade to the host, with each host call routed through one of three failure
 * forms. Members with an error out-parameter go through withError, which passes the pointer to
 * ErrorBoundary::runOrFillError and returns its result. Members with blocks go through withBlocks,
 * which checks and guards the host's blocks and sends failures to the error block. The rest use
 * runOrEndProcess directly, so any failure in them ends the process. Host objects become kit
 * values through KitObjects, and null objects or empty blocks are refused as invalid_argument
 * before the facade member runs.
 */
#include <kestrune/KRSDKKestruneSDK.h>

#include <stdexcept>
#include <string>

#include "core/utils/ErrorBoundary.h"
#include "core/utils/HostCallback.h"
#include "kestrune/exported/KitObjects.h"
#include "kestrune/initializer/KestruneSDK.h"

using kestrune::ErrorBoundary;
using kestrune::HostCallback;
using kestrune::exported::KitObjects;

namespace {

// Every member reaches the process-wide KestruneSDK through this call.
kestrune::KestruneSDK& facade() { return kestrune::KestruneSDK::instance(); }

// The host's null objects and empty blocks are refused before the kit sees them, as failures of
// the exception kind, so each member reports them by its own rule.
template <class T>
const T& required(const std::shared_ptr<T>& object, const char* name) {
  // The name goes into the message; for example, a null user gives "krUser must not be null".
  if (!object) throw std::invalid_argument(std::string(name) + " must not be null");
  return *object;
}

// For a shared_ptr argument the overload above is the more specialized and wins, so objects get
// the null message and blocks the empty one.
template <class F>
const F& required(const F& block, const char* name) {
  if (!block) throw std::invalid_argument(std::string(name) + " must not be empty");
  return block;
}

// Converts the host users in order. A single null entry fails the whole list with "krUsers[] must
// not be null" before the facade member runs.
std::vector<kestrune::KRUser> kitUsers(const KRSDKKestruneSDK::Users& users) {
  std::vector<kestrune::KRUser> converted;
  // The count is known beforehand; an empty host list gives an empty vector.
  converted.reserve(users.size());
  for (const auto& user : users) converted.push_back(KitObjects::user(required(user, "krUsers[]")));
  return converted;
}

kestrune::CDP::Events kitEvents(const KRSDKKestruneSDK::Events& events) {
  kestrune::CDP::Events converted;
  // Copied entry by entry into the kit's event map; insert_or_assign lets a later equal key
  // overwrite an earlier one.
  for (const auto& [key, value] : events) converted.insert_or_assign(key, value);
  return converted;
}

// A form with an error out-parameter.
bool withError(KRSDKError* error, const std::function<void()>& body) {
  // What body throws is turned into the host error by runOrFillError, and its result becomes the
  // member's result.
  return ErrorBoundary::runOrFillError(error, body);
}

// A form with blocks. The host's blocks are checked and guarded first: what they throw leaves this
// member once the kit is done, and never reaches the kit's failure handling. A failure found here
// or by the facade goes to errorCallback, and only an empty errorCallback ends the process.
template <class Callback, class Body>
void withBlocks(const Callback& callback, const char* callbackName,
                const KRSDKKestruneSDK::ErrorCallback& errorCallback, const Body& body) {
  // errorCallback is checked before tryOrThrow starts, so a missing one throws straight into
  // runOrEndProcess. The other block is checked inside tryOrThrow, so a missing one goes to
  // onError.
  HostCallback::hostFrame([&] {
    ErrorBoundary::runOrEndProcess([&] {
      const auto onError = HostCallback::guard(required(errorCallback, "errorCallback"));
      facade().tryOrThrow(
          [&] { body(HostCallback::guard(required(callback, callbackName)), onError); }, onError);
    });
  });
}

}  // namespace

KRSDKKestruneSDK::KRSDKKestruneSDK() = default;

KRSDKKestruneSDK::~KRSDKKestruneSDK() = default;

std::shared_ptr<KRSDKKestruneSDK> KRSDKKestruneSDK::shared() {
  // Never destroyed, so a host may still call in while the process ends.
  static const auto* const instance = new std::shared_ptr<KRSDKKestruneSDK>(
      std::shared_ptr<KRSDKKestruneSDK>(new KRSDKKestruneSDK()));
  return *instance;
}

// The same object as shared().
std::shared_ptr<KRSDKKestruneSDK> KRSDKKestruneSDK::kestruneSDK() { return shared(); }

void KRSDKKestruneSDK::initializeSdkToken(const std::string& sdkToken) {
  // There is no error path to the host here: a failed initialize ends the process.
  ErrorBoundary::runOrEndProcess([&] { facade().initialize(sdkToken); });
}

void KRSDKKestruneSDK::initializeSdkToken(const std::string& sdkToken,
                                          const std::shared_ptr<KRSDKKROptions>& options) {
  // A null options is refused inside runOrEndProcess, so it also ends the process.
  ErrorBoundary::runOrEndProcess(
      [&] { facade().initialize(sdkToken, KitObjects::options(required(options, "options"))); });
}

bool KRSDKKestruneSDK::isInitialize() {
  bool initialized = false;
  // The facade's answer is carried out through the captured local.
  ErrorBoundary::runOrEndProcess([&] { initialized = facade().isInitialize(); });
  return initialized;
}

void KRSDKKestruneSDK::didInitializeWithResultSuccess(SuccessCallback success,
                                                      ErrorCallback failure) {
  // Both run later on the main thread, where what they throw leaves the host's loop call.
  ErrorBoundary::runOrEndProcess([&] {
    // Both blocks are checked inside runOrEndProcess, so a null success or failure block ends the
    // process instead of reaching either one.
    facade().didInitializeWithResult(HostCallback::guard(required(success, "success")),
                                     HostCallback::guard(required(failure, "failure")));
  });
}

bool KRSDKKestruneSDK::clearCookiesAndReturnError(KRSDKError* error) {
  // The error forms take no block to check; the facade call is the whole body.
  return withError(error, [] { facade().clearCookies(); });
}

bool KRSDKKestruneSDK::clearDataAndReturnError(KRSDKError* error) {
  return withError(error, [] { facade().clearData(); });
}

bool KRSDKKestruneSDK::startServiceAndReturnError(KRSDKError* error) {
  return withError(error, [] { facade().startService(); });
}

void KRSDKKestruneSDK::startServiceDataCallback(DataCallback dataCallback,
                                                ErrorCallback errorCallback) {
  // onData is the guarded dataCallback, and onError the guarded errorCallback that also receives
  // failures from the checks.
  withBlocks(dataCallback, "dataCallback", errorCallback,
             [&](auto onData, auto onError) { facade().startService(onData, onError); });
}

bool KRSDKKestruneSDK::startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                          KRSDKError* error) {
  // The null check runs inside withError, so a null krUser fills error instead of throwing out of
  // this member.
  return withError(error,
                   [&] { facade().startService(KitObjects::user(required(krUser, "krUser"))); });
}

bool KRSDKKestruneSDK::startServiceKrUsers(const Users& krUsers, KRSDKError* error) {
  // A null entry anywhere in krUsers is reported through error, and no users are sent.
  return withError(error, [&] { facade().startService(kitUsers(krUsers)); });
}

void KRSDKKestruneSDK::startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                          DataCallback dataCallback, ErrorCallback errorCallback) {
  withBlocks(dataCallback, "dataCallback", errorCallback, [&](auto onData, auto onError) {
    // Because krUser is checked inside the body, a null one reaches onError rather than ending the
    // process.
    facade().startService(KitObjects::user(required(krUser, "krUser")), onData, onError);
  });
}

void KRSDKKestruneSDK::startServiceKrUsers(const Users& krUsers, DataCallback dataCallback,
                                           ErrorCallback errorCallback) {
  withBlocks(dataCallback, "dataCallback", errorCallback, [&](auto onData, auto onError) {
    // A null entry in krUsers fails inside the body and so goes to onError.
    facade().startService(kitUsers(krUsers), onData, onError);
  });
}

bool KRSDKKestruneSDK::startServiceNotificationsName(const std::string& notificationsName,
                                                     std::int32_t notificationsVersion,
                                                     KRSDKError* error) {
  // Name and version pass straight through; this member checks neither.
  return withError(error, [&] { facade().startService(notificationsName, notificationsVersion); });
}

void KRSDKKestruneSDK::startServiceNotificationsName(const std::string& notificationsName,
                                                     std::int32_t notificationsVersion,
                                                     DataCallback dataCallback,
                                                     ErrorCallback errorCallback) {
  withBlocks(dataCallback, "dataCallback", errorCallback, [&](auto onData, auto onError) {
    // Same shape as the data-block form above, with the name and version added before the blocks.
    facade().startService(notificationsName, notificationsVersion, onData, onError);
  });
}

bool KRSDKKestruneSDK::startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                          const std::string& notificationsName,
                                          std::int32_t notificationsVersion, KRSDKError* error) {
  return withError(error, [&] {
    // A null krUser fills error, just as in the user-only form.
    facade().startService(KitObjects::user(required(krUser, "krUser")), notificationsName,
                          notificationsVersion);
  });
}

void KRSDKKestruneSDK::startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                          const std::string& notificationsName,
                                          std::int32_t notificationsVersion,
                                          DataCallback dataCallback, ErrorCallback errorCallback) {
  withBlocks(dataCallback, "dataCallback", errorCallback, [&](auto onData, auto onError) {
    facade().startService(KitObjects::user(required(krUser, "krUser")), notificationsName,
                          notificationsVersion, onData, onError);
  });
}

void KRSDKKestruneSDK::startServiceKrUsers(const Users& krUsers,
                                           const std::string& notificationsName,
                                           std::int32_t notificationsVersion,
                                           DataCallback dataCallback, ErrorCallback errorCallback) {
  withBlocks(dataCallback, "dataCallback", errorCallback, [&](auto onData, auto onError) {
    // The users are converted before the facade call, so a null entry reaches onError without
    // starting the service.
    facade().startService(kitUsers(krUsers), notificationsName, notificationsVersion, onData,
                          onError);
  });
}

bool KRSDKKestruneSDK::setUserKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                     KRSDKError* error) {
  // A null krUser is reported through error and no user is set.
  return withError(error, [&] { facade().setUser(KitObjects::user(required(krUser, "krUser"))); });
}

void KRSDKKestruneSDK::setUserKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                     DataCallback dataCallback, ErrorCallback errorCallback) {
  withBlocks(dataCallback, "dataCallback", errorCallback, [&](auto onData, auto onError) {
    facade().setUser(KitObjects::user(required(krUser, "krUser")), onData, onError);
  });
}

bool KRSDKKestruneSDK::setUsersKrUsers(const Users& krUsers, KRSDKError* error) {
  // An empty krUsers reaches setUsers as an empty vector; this member adds no check on it.
  return withError(error, [&] { facade().setUsers(kitUsers(krUsers)); });
}

void KRSDKKestruneSDK::setUsersKrUsers(const Users& krUsers, DataCallback dataCallback,
                                       ErrorCallback errorCallback) {
  withBlocks(dataCallback, "dataCallback", errorCallback, [&](auto onData, auto onError) {
    facade().setUsers(kitUsers(krUsers), onData, onError);
  });
}

bool KRSDKKestruneSDK::logEventKey(const std::string& key, const std::string& value,
                                   KRSDKError* error) {
  return withError(error, [&] { facade().logEvent(key, value); });
}

void KRSDKKestruneSDK::logEventKey(const std::string& key, const std::string& value,
                                   SuccessCallback successCallback, ErrorCallback errorCallback) {
  // The success block is checked under the name successCallback, so an empty one is reported to
  // errorCallback with that name.
  withBlocks(successCallback, "successCallback", errorCallback, [&](auto onSuccess, auto onError) {
    facade().logEvent(key, value, onSuccess, onError);
  });
}

bool KRSDKKestruneSDK::logEventsEvents(const Events& events, KRSDKError* error) {
  // The events are copied into the kit's map before logEvents; an empty map passes through as it
  // is.
  return withError(error, [&] { facade().logEvents(kitEvents(events)); });
}

void KRSDKKestruneSDK::logEventsEvents(const Events& events, SuccessCallback successCallback,
                                       ErrorCallback errorCallback) {
  withBlocks(successCallback, "successCallback", errorCallback, [&](auto onSuccess, auto onError) {
    facade().logEvents(kitEvents(events), onSuccess, onError);
  });
}

void KRSDKKestruneSDK::updatePermissionsPermissions(
    const std::shared_ptr<KRSDKPermissions>& permissions, const std::string& notificationsName,
    std::int32_t notificationsVersion, DataCallback dataCallback, ErrorCallback errorCallback) {
  withBlocks(dataCallback, "dataCallback", errorCallback, [&](auto onData, auto onError) {
    // A null permissions is reported to errorCallback as "permissions must not be null".
    facade().updatePermissions(KitObjects::permissions(required(permissions, "permissions")),
                               notificationsName, notificationsVersion, onData, onError);
  });
}

std::optional<std::string> KRSDKKestruneSDK::getUserIdByKeyKey(const std::string& key,
                                                               KRSDKError* error) {
  std::optional<std::string> userId;
  // withError's result is dropped, so userId stays empty when the body throws before assigning,
  // and only error tells that case apart from an empty answer.
  withError(error, [&] { userId = facade().getUserIdByKey(key); });
  return userId;
}

std::optional<KRSDKKestruneSDK::Users> KRSDKKestruneSDK::getUsersAndReturnError(KRSDKError* error) {
  std::optional<Users> users;
  // The kit users are wrapped back into host objects; a failure leaves users empty.
  withError(error, [&] { users = KitObjects::wrap(facade().getUsers()); });
  return users;
}

std::optional<std::string> KRSDKKestruneSDK::getUMIDAndReturnError(KRSDKError* error) {
  std::optional<std::string> umid;
  // Same pattern as getUserIdByKey: on failure umid stays empty and error carries the reason.
  withError(error, [&] { umid = facade().getUMID(); });
  return umid;
}

std::shared_ptr<KRSDKPermissions> KRSDKKestruneSDK::getPermissionsAndReturnError(
    KRSDKError* error) {
  std::shared_ptr<KRSDKPermissions> permissions;
  // A failure leaves the returned pointer null, with error filled in by withError.
  withError(error, [&] { permissions = KitObjects::wrap(facade().getPermissions()); });
  return permissions;
}

std::any KRSDKKestruneSDK::tryOrReThrowAndReturnErrorFunction(KRSDKError* error,
                                                              ValueFunction function) {
  std::any result;
  // The host's function runs in the facade's tryOrReThrow, itself inside withError, so what either
  // throws ends up in error and result stays empty.
  withError(error, [&] { result = facade().tryOrReThrow(required(function, "function")); });
  return result;
}

bool KRSDKKestruneSDK::tryOrReThrowAndReturnErrorFunction_(KRSDKError* error,
                                                           VoidFunction function) {
  // withError's result is the only sign of success for this form, as there is no value to return.
  return withError(error, [&] { facade().tryOrReThrow(required(function, "function")); });
}

void KRSDKKestruneSDK::tryOrThrowFunction(VoidFunction function, ErrorCallback errorCallback) {
  // The same nesting as withBlocks, but here function is checked inside tryOrThrow, so an empty
  // function reaches errorCallback. An empty errorCallback is checked while the arguments are
  // built and so ends the process.
  HostCallback::hostFrame([&] {
    ErrorBoundary::runOrEndProcess([&] {
      facade().tryOrThrow([&] { required(function, "function")(); },
                          HostCallback::guard(required(errorCallback, "errorCallback")));
    });
  });
}
