#pragma once

#include <kestrune/KRSDKBase.h>
#include <kestrune/KRSDKCoreSDKMainClassUtils.h>
#include <kestrune/KRSDKError.h>
#include <kestrune/KRSDKKROptions.h>
#include <kestrune/KRSDKKRUser.h>
#include <kestrune/KRSDKPermissions.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The kit's entry point. It has one instance, reached through shared() (or kestruneSDK()); hosts
// never construct it. Any thread may call any member.
//
// Two ways failures come back:
// - Members taking `KRSDKError* error` return true (or the value) on a normal return and leave
//   `error` untouched. When a failure is thrown before a request starts (use before initialize,
//   a call that is not enabled, a storage failure), they return false (or an empty result) and
//   store an error with code 0 and the failure's text as its localizedDescription() when `error`
//   is not null. Later outcomes of the requests they start are not reported.
// - Members taking callbacks report every failure to `errorCallback` as an error whose domain is
//   the failure's text and whose code is -1991: on the calling thread, before the call returns,
//   for a failure found at once; on the main thread (the one running MainRunLoop) for the
//   outcome of a request, where `dataCallback` (the body text of the last answer) or
//   `successCallback` runs on success.
// Object arguments must not be null and callbacks must not be empty: a member with `error`
// reports such an argument as a failure, a member with callbacks hands it to `errorCallback`.
// A failure that cannot be reported that way (an empty errorCallback, null options for
// initializeSdkToken, an empty block for didInitializeWithResultSuccess, out of memory) writes a
// diagnostic line and ends the process.
//
// What a callback throws stays the host's: the kit never takes it for a failure of its own (no
// retry, no second callback, no change of state). The callback counts as run, the kit finishes its
// step, and the exception then leaves where control returns to the host: the member call, for an
// errorCallback run before the member returns; MainRunLoop's run(), runUntil() or drain(), for
// callbacks run on the main thread (the blocks of didInitializeWithResultSuccess included). The
// loop stays usable: call it again to serve what is still queued. One exception at a time waits to
// leave: a callback that throws while an earlier one's exception still waits for the same member
// call or the same task of the loop, or that throws where neither a member call nor the loop is
// there to carry its exception, ends the process after a diagnostic line.
class KESTRUNE_EXPORT KRSDKKestruneSDK final : public KRSDKBase, public KRSDKCoreSDKMainClassUtils {
 public:
  using DataCallback = std::function<void(const std::string&)>;
  using SuccessCallback = std::function<void()>;
  using Users = std::vector<std::shared_ptr<KRSDKKRUser>>;
  // Event key and value pairs; a repeated key keeps its first place and its last value.
  using Events = std::vector<std::pair<std::string, std::string>>;

  ~KRSDKKestruneSDK() override;

  // The one instance.
  static std::shared_ptr<KRSDKKestruneSDK> shared();
  // The same instance as shared().
  static std::shared_ptr<KRSDKKestruneSDK> kestruneSDK();

  // --- Lifecycle ---

  // Starts initialisation with logging off: loads the kit's components in the background and
  // validates the token (only its SHA-256 digest is sent). Returns at once; a later call changes
  // nothing and, once the components are loaded, logs "Already initialized" (when logging is on).
  void initializeSdkToken(const std::string& sdkToken);
  // The same with the given options.
  void initializeSdkToken(const std::string& sdkToken,
                          const std::shared_ptr<KRSDKKROptions>& options);
  // True once the token validation has succeeded.
  bool isInitialize();
  // Registers the blocks told about the outcome of the token validation, on the main thread.
  void didInitializeWithResultSuccess(SuccessCallback success, ErrorCallback failure);
  // Erases the stored cookies; works once initialize has loaded the components.
  bool clearCookiesAndReturnError(KRSDKError* error);
  // Erases the stored users, UMID and permissions; works once initialize has loaded the components.
  bool clearDataAndReturnError(KRSDKError* error);

  // --- Starting the service: identifies the users (if any) and fetches the UMID and permissions
  // ---

  bool startServiceAndReturnError(KRSDKError* error);
  void startServiceDataCallback(DataCallback dataCallback, ErrorCallback errorCallback);
  bool startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser, KRSDKError* error);
  bool startServiceKrUsers(const Users& krUsers, KRSDKError* error);
  void startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser, DataCallback dataCallback,
                          ErrorCallback errorCallback);
  void startServiceKrUsers(const Users& krUsers, DataCallback dataCallback,
                           ErrorCallback errorCallback);
  // With the notifications name and version to report instead of the current ones.
  bool startServiceNotificationsName(const std::string& notificationsName,
                                     std::int32_t notificationsVersion, KRSDKError* error);
  void startServiceNotificationsName(const std::string& notificationsName,
                                     std::int32_t notificationsVersion, DataCallback dataCallback,
                                     ErrorCallback errorCallback);
  bool startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                          const std::string& notificationsName, std::int32_t notificationsVersion,
                          KRSDKError* error);
  void startServiceKrUser(const std::shared_ptr<KRSDKKRUser>& krUser,
                          const std::string& notificationsName, std::int32_t notificationsVersion,
                          DataCallback dataCallback, ErrorCallback errorCallback);
  void startServiceKrUsers(const Users& krUsers, const std::string& notificationsName,
                           std::int32_t notificationsVersion, DataCallback dataCallback,
                           ErrorCallback errorCallback);

  // --- Replacing the identified users ---

  bool setUserKrUser(const std::shared_ptr<KRSDKKRUser>& krUser, KRSDKError* error);
  void setUserKrUser(const std::shared_ptr<KRSDKKRUser>& krUser, DataCallback dataCallback,
                     ErrorCallback errorCallback);
  bool setUsersKrUsers(const Users& krUsers, KRSDKError* error);
  void setUsersKrUsers(const Users& krUsers, DataCallback dataCallback,
                       ErrorCallback errorCallback);

  // --- Events ---

  bool logEventKey(const std::string& key, const std::string& value, KRSDKError* error);
  void logEventKey(const std::string& key, const std::string& value,
                   SuccessCallback successCallback, ErrorCallback errorCallback);
  bool logEventsEvents(const Events& events, KRSDKError* error);
  void logEventsEvents(const Events& events, SuccessCallback successCallback,
                       ErrorCallback errorCallback);

  // --- Permissions ---

  // Sends the permissions; once accepted they are merged into the stored ones. Leave
  // `permissions` unchanged until a callback has run.
  void updatePermissionsPermissions(const std::shared_ptr<KRSDKPermissions>& permissions,
                                    const std::string& notificationsName,
                                    std::int32_t notificationsVersion, DataCallback dataCallback,
                                    ErrorCallback errorCallback);

  // --- What the kit stored ---

  // The id of the first stored user of this type; empty when there is none or on failure (tell
  // the two apart by `error`).
  std::optional<std::string> getUserIdByKeyKey(const std::string& key, KRSDKError* error);
  // The stored users; empty on failure.
  std::optional<Users> getUsersAndReturnError(KRSDKError* error);
  // The stored UMID; empty when there is none or on failure (tell the two apart by `error`).
  std::optional<std::string> getUMIDAndReturnError(KRSDKError* error);
  // A new map of the stored permissions; null on failure.
  std::shared_ptr<KRSDKPermissions> getPermissionsAndReturnError(KRSDKError* error);

  // --- KRSDKCoreSDKMainClassUtils ---

  // What `function` throws is the failure, reported by the rules above: a std::exception (other
  // than std::bad_alloc) is stored in `error` or goes to `errorCallback`; anything else ends the
  // process after a diagnostic line, as does an empty `errorCallback`. What `errorCallback`
  // throws stays the host's, as for the other callbacks: it is not reported again and leaves the
  // call.
  std::any tryOrReThrowAndReturnErrorFunction(KRSDKError* error, ValueFunction function) override;
  bool tryOrReThrowAndReturnErrorFunction_(KRSDKError* error, VoidFunction function) override;
  void tryOrThrowFunction(VoidFunction function, ErrorCallback errorCallback) override;

 private:
  KRSDKKestruneSDK();
};
