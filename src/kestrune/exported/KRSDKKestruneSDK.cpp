#include <kestrune/KRSDKKestruneSDK.h>

#include <stdexcept>
#include <string>

#include "core/utils/ErrorBoundary.h"
#include "kestrune/exported/KitObjects.h"
#include "kestrune/initializer/KestruneSDK.h"

using kestrune::ErrorBoundary;
using kestrune::exported::KitObjects;

namespace {

kestrune::KestruneSDK& facade() { return kestrune::KestruneSDK::instance(); }

// The host's null objects and empty blocks are refused before the kit sees them, as failures of
// the exception kind, so each member reports them by its own rule.
template <class T>
const T& required(const std::shared_ptr<T>& object, const char* name) {
  if (!object) throw std::invalid_argument(std::string(name) + " must not be null");
  return *object;
}

template <class F>
const F& required(const F& block, const char* name) {
  if (!block) throw std::invalid_argument(std::string(name) + " must not be empty");
  return block;
}

std::vector<kestrune::KRUser> kitUsers(const KRSDKKestruneSDK::Users& users) {
  std::vector<kestrune::KRUser> converted;
  converted.reserve(users.size());
  for (const auto& user : users) converted.push_back(KitObjects::user(required(user, "krUsers[]")));
  return converted;
}

kestrune::CDP::Events kitEvents(const KRSDKKestruneSDK::Events& events) {
  kestrune::CDP::Events converted;
  for (const auto& [key, value] : events) converted.insert_or_assign(key, value);
  return converted;
}

// A form with an error out-parameter.
bool withError(KRSDKError* error, const std::function<void()>& body) {
  return ErrorBoundary::runOrFillError(error, body);
}

// A form with blocks: the facade's operation runs under its own failure wrapper; what is checked
// here first goes to errorCallback the same way, and only an empty errorCallback ends the process.
void withBlocks(const KRSDKKestruneSDK::ErrorCallback& errorCallback,
                const std::function<void()>& body) {
  ErrorBoundary::runOrEndProcess([&] {
    required(errorCallback, "errorCallback");
    facade().tryOrThrow(body, errorCallback);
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

std::shared_ptr<KRSDKKestruneSDK> KRSDKKestruneSDK::kestruneSDK() { return shared(); }

void KRSDKKestruneSDK::initializeSdkToken(const std::string& sdkToken) {
  ErrorBoundary::runOrEndProcess([&] { facade().initialize(sdkToken); });
}

void KRSDKKestruneSDK::initializeSdkToken(const std::string& sdkToken,
                                          const std::shared_ptr<KRSDKKROptions>& options) {
  ErrorBoundary::runOrEndProcess(
      [&] { facade().initialize(sdkToken, KitObjects::options(required(options, "options"))); });
}

bool KRSDKKestruneSDK::isInitialize() {
  bool initialized = false;
  ErrorBoundary::runOrEndProcess([&] { initialized = facade().isInitialize(); });
  return initialized;
}

void KRSDKKestruneSDK::didInitializeWithResultSuccess(SuccessCallback success,
                                                      ErrorCallback failure) {
  ErrorBoundary::runOrEndProcess([&] {
    facade().didInitializeWithResult(required(success, "success"), required(failure, "failure"));
  });
}

bool KRSDKKestruneSDK::clearCookiesAndReturnError(KRSDKError* error) {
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
  withBlocks(errorCallback,
             [&] { facade().startService(required(dataCallback, "dataCallback"), errorCallback); });
}

bool KRSDKKestruneSDK::startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                          KRSDKError* error) {
  return withError(error,
                   [&] { facade().startService(KitObjects::user(required(krUser, "krUser"))); });
}

bool KRSDKKestruneSDK::startServiceKrUsers(const Users& krUsers, KRSDKError* error) {
  return withError(error, [&] { facade().startService(kitUsers(krUsers)); });
}

void KRSDKKestruneSDK::startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                          DataCallback dataCallback, ErrorCallback errorCallback) {
  withBlocks(errorCallback, [&] {
    facade().startService(KitObjects::user(required(krUser, "krUser")),
                          required(dataCallback, "dataCallback"), errorCallback);
  });
}

void KRSDKKestruneSDK::startServiceKrUsers(const Users& krUsers, DataCallback dataCallback,
                                           ErrorCallback errorCallback) {
  withBlocks(errorCallback, [&] {
    facade().startService(kitUsers(krUsers), required(dataCallback, "dataCallback"), errorCallback);
  });
}

bool KRSDKKestruneSDK::startServiceNotificationsName(const std::string& notificationsName,
                                                     std::int32_t notificationsVersion,
                                                     KRSDKError* error) {
  return withError(error, [&] { facade().startService(notificationsName, notificationsVersion); });
}

void KRSDKKestruneSDK::startServiceNotificationsName(const std::string& notificationsName,
                                                     std::int32_t notificationsVersion,
                                                     DataCallback dataCallback,
                                                     ErrorCallback errorCallback) {
  withBlocks(errorCallback, [&] {
    facade().startService(notificationsName, notificationsVersion,
                          required(dataCallback, "dataCallback"), errorCallback);
  });
}

bool KRSDKKestruneSDK::startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                          const std::string& notificationsName,
                                          std::int32_t notificationsVersion, KRSDKError* error) {
  return withError(error, [&] {
    facade().startService(KitObjects::user(required(krUser, "krUser")), notificationsName,
                          notificationsVersion);
  });
}

void KRSDKKestruneSDK::startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                          const std::string& notificationsName,
                                          std::int32_t notificationsVersion,
                                          DataCallback dataCallback, ErrorCallback errorCallback) {
  withBlocks(errorCallback, [&] {
    facade().startService(KitObjects::user(required(krUser, "krUser")), notificationsName,
                          notificationsVersion, required(dataCallback, "dataCallback"),
                          errorCallback);
  });
}

void KRSDKKestruneSDK::startServiceKrUsers(const Users& krUsers,
                                           const std::string& notificationsName,
                                           std::int32_t notificationsVersion,
                                           DataCallback dataCallback, ErrorCallback errorCallback) {
  withBlocks(errorCallback, [&] {
    facade().startService(kitUsers(krUsers), notificationsName, notificationsVersion,
                          required(dataCallback, "dataCallback"), errorCallback);
  });
}

bool KRSDKKestruneSDK::setUserKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                     KRSDKError* error) {
  return withError(error, [&] { facade().setUser(KitObjects::user(required(krUser, "krUser"))); });
}

void KRSDKKestruneSDK::setUserKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                                     DataCallback dataCallback, ErrorCallback errorCallback) {
  withBlocks(errorCallback, [&] {
    facade().setUser(KitObjects::user(required(krUser, "krUser")),
                     required(dataCallback, "dataCallback"), errorCallback);
  });
}

bool KRSDKKestruneSDK::setUsersKrUsers(const Users& krUsers, KRSDKError* error) {
  return withError(error, [&] { facade().setUsers(kitUsers(krUsers)); });
}

void KRSDKKestruneSDK::setUsersKrUsers(const Users& krUsers, DataCallback dataCallback,
                                       ErrorCallback errorCallback) {
  withBlocks(errorCallback, [&] {
    facade().setUsers(kitUsers(krUsers), required(dataCallback, "dataCallback"), errorCallback);
  });
}

bool KRSDKKestruneSDK::logEventKey(const std::string& key, const std::string& value,
                                   KRSDKError* error) {
  return withError(error, [&] { facade().logEvent(key, value); });
}

void KRSDKKestruneSDK::logEventKey(const std::string& key, const std::string& value,
                                   SuccessCallback successCallback, ErrorCallback errorCallback) {
  withBlocks(errorCallback, [&] {
    facade().logEvent(key, value, required(successCallback, "successCallback"), errorCallback);
  });
}

bool KRSDKKestruneSDK::logEventsEvents(const Events& events, KRSDKError* error) {
  return withError(error, [&] { facade().logEvents(kitEvents(events)); });
}

void KRSDKKestruneSDK::logEventsEvents(const Events& events, SuccessCallback successCallback,
                                       ErrorCallback errorCallback) {
  withBlocks(errorCallback, [&] {
    facade().logEvents(kitEvents(events), required(successCallback, "successCallback"),
                       errorCallback);
  });
}

void KRSDKKestruneSDK::updatePermissionsPermissions(
    const std::shared_ptr<KRSDKPermissions>& permissions, const std::string& notificationsName,
    std::int32_t notificationsVersion, DataCallback dataCallback, ErrorCallback errorCallback) {
  withBlocks(errorCallback, [&] {
    facade().updatePermissions(KitObjects::permissions(required(permissions, "permissions")),
                               notificationsName, notificationsVersion,
                               required(dataCallback, "dataCallback"), errorCallback);
  });
}

std::optional<std::string> KRSDKKestruneSDK::getUserIdByKeyKey(const std::string& key,
                                                               KRSDKError* error) {
  std::optional<std::string> userId;
  withError(error, [&] { userId = facade().getUserIdByKey(key); });
  return userId;
}

std::optional<KRSDKKestruneSDK::Users> KRSDKKestruneSDK::getUsersAndReturnError(KRSDKError* error) {
  std::optional<Users> users;
  withError(error, [&] { users = KitObjects::wrap(facade().getUsers()); });
  return users;
}

std::optional<std::string> KRSDKKestruneSDK::getUMIDAndReturnError(KRSDKError* error) {
  std::optional<std::string> umid;
  withError(error, [&] { umid = facade().getUMID(); });
  return umid;
}

std::shared_ptr<KRSDKPermissions> KRSDKKestruneSDK::getPermissionsAndReturnError(
    KRSDKError* error) {
  std::shared_ptr<KRSDKPermissions> permissions;
  withError(error, [&] { permissions = KitObjects::wrap(facade().getPermissions()); });
  return permissions;
}

std::any KRSDKKestruneSDK::tryOrReThrowAndReturnErrorFunction(KRSDKError* error,
                                                              ValueFunction function) {
  std::any result;
  withError(error, [&] { result = facade().tryOrReThrow(required(function, "function")); });
  return result;
}

bool KRSDKKestruneSDK::tryOrReThrowAndReturnErrorFunction_(KRSDKError* error,
                                                           VoidFunction function) {
  return withError(error, [&] { facade().tryOrReThrow(required(function, "function")); });
}

void KRSDKKestruneSDK::tryOrThrowFunction(VoidFunction function, ErrorCallback errorCallback) {
  ErrorBoundary::runOrEndProcess([&] {
    required(errorCallback, "errorCallback");
    facade().tryOrThrow([&] { required(function, "function")(); }, errorCallback);
  });
}
