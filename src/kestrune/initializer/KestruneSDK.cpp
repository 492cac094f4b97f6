/*
 * Routes each host call to one of two lazily made objects: customer-data operations go to the
 * service resolved from the process-wide dependency manager, and lifecycle operations go to the
 * initializer. Every service call runs inside a wrapper from SDKMainClassUtils. The callback
 * variants also give their errorCallback to that wrapper, so a failure to resolve the service
 * reaches the same callback the service would use. The service resolves only after initialize has
 * loaded the dependencies into that same manager.
 */
#include "kestrune/initializer/KestruneSDK.h"

#include "kestrune/di/DependenciesManagerImpl.h"
#include "kestrune/kestrune/KestruneImpl.h"

namespace kestrune {

KestruneSDK& KestruneSDK::instance() {
  // Heap-made and never freed, so the object and its locks stay valid through static destruction
  // at exit.
  static KestruneSDK* const sdk = new KestruneSDK();
  return *sdk;
}

Kestrune& KestruneSDK::kestrune() {
  // The lock covers only the check and the creation, so concurrent first calls make one
  // initializer; the returned reference stays valid because kestrune_ is never reset.
  std::lock_guard lock(kestruneLock_);
  if (!kestrune_) kestrune_ = KestruneImpl::create();
  return *kestrune_;
}

CDP& KestruneSDK::cdp() {
  // This lock is separate from the initializer's, so resolving the service never waits on
  // initializer creation.
  std::lock_guard lock(cdpLock_);
  // If resolve throws, cdp_ stays empty and the exception passes to the caller's wrapper, so a
  // call made before the dependencies are loaded leaves nothing cached.
  if (!cdp_) cdp_ = DependenciesManagerImpl::instance().resolve<CDP>();
  return *cdp_;
}

void KestruneSDK::startService() {
  tryOrReThrow([this] { cdp().startService(); });
}

void KestruneSDK::startService(DataCallback dataCallback, ErrorCallback errorCallback) {
  // errorCallback goes both to the service, which reports its own failures, and to tryOrThrow,
  // which reports those that escape as exceptions, such as the service not resolving.
  tryOrThrow([&] { cdp().startService(dataCallback, errorCallback); }, errorCallback);
}

void KestruneSDK::startService(const KRUser& krUser) {
  tryOrReThrow([&] { cdp().startService(krUser); });
}

void KestruneSDK::startService(const std::vector<KRUser>& krUsers) {
  tryOrReThrow([&] { cdp().startService(krUsers); });
}

void KestruneSDK::startService(const KRUser& krUser, DataCallback dataCallback,
                               ErrorCallback errorCallback) {
  tryOrThrow([&] { cdp().startService(krUser, dataCallback, errorCallback); }, errorCallback);
}

void KestruneSDK::startService(const std::vector<KRUser>& krUsers, DataCallback dataCallback,
                               ErrorCallback errorCallback) {
  tryOrThrow([&] { cdp().startService(krUsers, dataCallback, errorCallback); }, errorCallback);
}

void KestruneSDK::startService(const std::string& notificationsName,
                               std::int32_t notificationsVersion) {
  tryOrReThrow([&] { cdp().startService(notificationsName, notificationsVersion); });
}

void KestruneSDK::startService(const std::string& notificationsName,
                               std::int32_t notificationsVersion, DataCallback dataCallback,
                               ErrorCallback errorCallback) {
  tryOrThrow(
      [&] {
        cdp().startService(notificationsName, notificationsVersion, dataCallback, errorCallback);
      },
      errorCallback);
}

void KestruneSDK::startService(const KRUser& krUser, const std::string& notificationsName,
                               std::int32_t notificationsVersion) {
  tryOrReThrow([&] { cdp().startService(krUser, notificationsName, notificationsVersion); });
}

void KestruneSDK::startService(const KRUser& krUser, const std::string& notificationsName,
                               std::int32_t notificationsVersion, DataCallback dataCallback,
                               ErrorCallback errorCallback) {
  tryOrThrow(
      [&] {
        cdp().startService(krUser, notificationsName, notificationsVersion, dataCallback,
                           errorCallback);
      },
      errorCallback);
}

void KestruneSDK::startService(const std::vector<KRUser>& krUsers,
                               const std::string& notificationsName,
                               std::int32_t notificationsVersion, DataCallback dataCallback,
                               ErrorCallback errorCallback) {
  tryOrThrow(
      [&] {
        cdp().startService(krUsers, notificationsName, notificationsVersion, dataCallback,
                           errorCallback);
      },
      errorCallback);
}

void KestruneSDK::setUser(const KRUser& krUser) {
  tryOrReThrow([&] { cdp().setUser(krUser); });
}

void KestruneSDK::setUser(const KRUser& krUser, DataCallback dataCallback,
                          ErrorCallback errorCallback) {
  tryOrThrow([&] { cdp().setUser(krUser, dataCallback, errorCallback); }, errorCallback);
}

void KestruneSDK::setUsers(const std::vector<KRUser>& krUsers) {
  tryOrReThrow([&] { cdp().setUsers(krUsers); });
}

void KestruneSDK::setUsers(const std::vector<KRUser>& krUsers, DataCallback dataCallback,
                           ErrorCallback errorCallback) {
  tryOrThrow([&] { cdp().setUsers(krUsers, dataCallback, errorCallback); }, errorCallback);
}

void KestruneSDK::logEvent(const std::string& key, const std::string& value) {
  tryOrReThrow([&] { cdp().logEvent(key, value); });
}

void KestruneSDK::logEvent(const std::string& key, const std::string& value,
                           SuccessCallback successCallback, ErrorCallback errorCallback) {
  tryOrThrow([&] { cdp().logEvent(key, value, successCallback, errorCallback); }, errorCallback);
}

void KestruneSDK::logEvents(const Events& events) {
  tryOrReThrow([&] { cdp().logEvents(events); });
}

void KestruneSDK::logEvents(const Events& events, SuccessCallback successCallback,
                            ErrorCallback errorCallback) {
  tryOrThrow([&] { cdp().logEvents(events, successCallback, errorCallback); }, errorCallback);
}

void KestruneSDK::updatePermissions(PermissionsPtr permissions,
                                    const std::string& notificationsName,
                                    std::int32_t notificationsVersion, DataCallback dataCallback,
                                    ErrorCallback errorCallback) {
  // There is only a callback form, so every failure, including an unresolved service, goes to
  // errorCallback.
  tryOrThrow(
      [&] {
        cdp().updatePermissions(permissions, notificationsName, notificationsVersion, dataCallback,
                                errorCallback);
      },
      errorCallback);
}

std::optional<std::string> KestruneSDK::getUserIdByKey(const std::string& key) {
  // tryOrReThrow passes the lambda's result through, so an empty optional is the service's own
  // answer.
  return tryOrReThrow([&] { return cdp().getUserIdByKey(key); });
}

std::vector<KRUser> KestruneSDK::getUsers() {
  return tryOrReThrow([this] { return cdp().getUsers(); });
}

std::optional<std::string> KestruneSDK::getUMID() {
  return tryOrReThrow([this] { return cdp().getUMID(); });
}

CDP::PermissionsPtr KestruneSDK::getPermissions() { return cdp().getPermissions(); }

void KestruneSDK::initialize(const std::string& sdkToken) {
  initialize(sdkToken, KROptions(false));
}

void KestruneSDK::initialize(const std::string& sdkToken, const KROptions& options) {
  // This call is not wrapped: the initializer's errors reach the caller directly, and the outcome
  // arrives later through the callbacks registered with didInitializeWithResult.
  kestrune().initialize(sdkToken, options);
}

// This creates the initializer if it does not exist yet, so it can be called before initialize.
bool KestruneSDK::isInitialize() { return kestrune().isInitialized(); }

void KestruneSDK::didInitializeWithResult(Kestrune::Success success, Kestrune::Failure failure) {
  // The callbacks are moved on without wrapping, so they run only through the initializer.
  kestrune().didInitializeWithResult(std::move(success), std::move(failure));
}

void KestruneSDK::clearCookies() {
  // Wrapped like the service calls, so a failure here comes back as an exception.
  tryOrReThrow([this] { kestrune().clearCookies(); });
}

void KestruneSDK::clearData() {
  tryOrReThrow([this] { kestrune().clearData(); });
}

}  // namespace kestrune
