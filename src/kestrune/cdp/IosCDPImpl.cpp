/*
 * Implements every host overload by filling in what the caller left out and calling one CDPImpl
 * operation on the caller's thread. Error callbacks are wrapped by adapt, which turns each failure
 * into the host's error object before the callback runs. Overloads without callbacks pass no-op
 * functions, so the internal operations can always call both callbacks. Overloads without a
 * notifications name and version go through startWithCurrentNotifications, which reads the stored
 * pair. The single-user overloads wrap their user in a one-element vector, so they share the
 * many-user paths.
 */
#include "kestrune/cdp/IosCDPImpl.h"

#include "core/utils/createNSErrorFromException.h"

namespace kestrune {

namespace {

// The conversion happens inside the callback, so it runs on whichever thread reports the failure:
// the caller's thread before a request, or the main thread after one.
CDPImpl::OnError adapt(CDP::ErrorCallback errorCallback) {
  return [errorCallback = std::move(errorCallback)](std::exception_ptr failure) {
    errorCallback(createNSErrorFromException(failure));
  };
}

// No-op sinks for the overloads without callbacks; failures still reach the logger inside CDPImpl.
void ignoreText(const std::string&) {}
void ignore() {}
void ignoreFailure(std::exception_ptr) {}

}  // namespace

void IosCDPImpl::startWithCurrentNotifications(const std::vector<KRUser>& users,
                                               OnSuccess onSuccess, OnError onError) {
  // Name and version are read together, then passed on; internalStartService stores them again as
  // current.
  const auto current = currentNotifications();
  internalStartService(users, current.name, current.version, std::move(onSuccess),
                       std::move(onError));
}

void IosCDPImpl::logEvent(const std::string& key, const std::string& value) {
  // Success and failure are both dropped.
  internalLogEvent(key, value, ignore, ignoreFailure);
}

void IosCDPImpl::logEvent(const std::string& key, const std::string& value,
                          SuccessCallback successCallback, ErrorCallback errorCallback) {
  internalLogEvent(key, value, std::move(successCallback), adapt(std::move(errorCallback)));
}

void IosCDPImpl::logEvents(const Events& events) {
  internalLogEvents(events, ignore, ignoreFailure);
}

void IosCDPImpl::logEvents(const Events& events, SuccessCallback successCallback,
                           ErrorCallback errorCallback) {
  internalLogEvents(events, std::move(successCallback), adapt(std::move(errorCallback)));
}

void IosCDPImpl::setUser(const KRUser& krUser) {
  internalSetUsers({krUser}, ignoreText, ignoreFailure);
}

void IosCDPImpl::setUser(const KRUser& krUser, DataCallback dataCallback,
                         ErrorCallback errorCallback) {
  internalSetUsers({krUser}, std::move(dataCallback), adapt(std::move(errorCallback)));
}

void IosCDPImpl::setUsers(const std::vector<KRUser>& krUsers) {
  internalSetUsers(krUsers, ignoreText, ignoreFailure);
}

void IosCDPImpl::setUsers(const std::vector<KRUser>& krUsers, DataCallback dataCallback,
                          ErrorCallback errorCallback) {
  internalSetUsers(krUsers, std::move(dataCallback), adapt(std::move(errorCallback)));
}

// An empty user list makes internalStartService send info alone.
void IosCDPImpl::startService() { startWithCurrentNotifications({}, ignoreText, ignoreFailure); }

void IosCDPImpl::startService(const KRUser& krUser) {
  startWithCurrentNotifications({krUser}, ignoreText, ignoreFailure);
}

void IosCDPImpl::startService(const KRUser& krUser, DataCallback dataCallback,
                              ErrorCallback errorCallback) {
  startWithCurrentNotifications({krUser}, std::move(dataCallback), adapt(std::move(errorCallback)));
}

void IosCDPImpl::startService(const KRUser& krUser, const std::string& notificationsName,
                              std::int32_t notificationsVersion) {
  // The explicit name and version become the current pair that later overloads without them reuse.
  internalStartService({krUser}, notificationsName, notificationsVersion, ignoreText,
                       ignoreFailure);
}

void IosCDPImpl::startService(const KRUser& krUser, const std::string& notificationsName,
                              std::int32_t notificationsVersion, DataCallback dataCallback,
                              ErrorCallback errorCallback) {
  internalStartService({krUser}, notificationsName, notificationsVersion, std::move(dataCallback),
                       adapt(std::move(errorCallback)));
}

void IosCDPImpl::startService(DataCallback dataCallback, ErrorCallback errorCallback) {
  startWithCurrentNotifications({}, std::move(dataCallback), adapt(std::move(errorCallback)));
}

void IosCDPImpl::startService(const std::string& notificationsName,
                              std::int32_t notificationsVersion) {
  // Goes through the callback overload, so adapt still builds a host error object for a failure
  // before the empty lambda drops it.
  startService(notificationsName, notificationsVersion, ignoreText, [](const KRSDKError&) {});
}

void IosCDPImpl::startService(const std::string& notificationsName,
                              std::int32_t notificationsVersion, DataCallback dataCallback,
                              ErrorCallback errorCallback) {
  internalStartService({}, notificationsName, notificationsVersion, std::move(dataCallback),
                       adapt(std::move(errorCallback)));
}

void IosCDPImpl::startService(const std::vector<KRUser>& krUsers) {
  // An empty krUsers behaves like startService(): info alone.
  startWithCurrentNotifications(krUsers, ignoreText, ignoreFailure);
}

void IosCDPImpl::startService(const std::vector<KRUser>& krUsers, DataCallback dataCallback,
                              ErrorCallback errorCallback) {
  startWithCurrentNotifications(krUsers, std::move(dataCallback), adapt(std::move(errorCallback)));
}

void IosCDPImpl::startService(const std::vector<KRUser>& krUsers,
                              const std::string& notificationsName,
                              std::int32_t notificationsVersion, DataCallback dataCallback,
                              ErrorCallback errorCallback) {
  internalStartService(krUsers, notificationsName, notificationsVersion, std::move(dataCallback),
                       adapt(std::move(errorCallback)));
}

void IosCDPImpl::updatePermissions(PermissionsPtr permissions, const std::string& notificationsName,
                                   std::int32_t notificationsVersion, DataCallback dataCallback,
                                   ErrorCallback errorCallback) {
  // Only the pointer moves here. The host's object is copied when the request is built, and that
  // copy is what gets merged.
  internalUpdatePermissions(std::move(permissions), notificationsName, notificationsVersion,
                            std::move(dataCallback), adapt(std::move(errorCallback)));
}

}  // namespace kestrune
