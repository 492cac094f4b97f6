#pragma once

#include <kestrune/KRSDKError.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/utils/record/OrderedMap.h"
#include "kestrune/data/models/KRUser.h"
#include "kestrune/utils/platformTypes/permissionsMap/Permissions.h"

namespace kestrune {

// Everything the host can do with the customer-data platform once the kit is initialised.
//
// Network operations return before any request is made and report through their callbacks:
// dataCallback gets the body text of the last answer, successCallback nothing, errorCallback the
// error object made from the failure. Answers arrive on the main thread; failures found before a
// request starts arrive on the caller's thread before the call returns. Forms without callbacks
// report nothing. Forms without a notifications name and version use the current ones.
class CDP {
 public:
  using DataCallback = std::function<void(const std::string&)>;
  using SuccessCallback = std::function<void()>;
  using ErrorCallback = std::function<void(const KRSDKError&)>;
  using Events = OrderedMap<std::string, std::string>;
  using PermissionsPtr = std::shared_ptr<permissionsMap::Permissions>;

  virtual ~CDP() = default;

  // A new object holding the stored permissions, in stored order.
  virtual PermissionsPtr getPermissions() = 0;
  virtual std::optional<std::string> getUMID() = 0;
  // The id of the first stored user whose type equals key exactly.
  virtual std::optional<std::string> getUserIdByKey(const std::string& key) = 0;
  virtual std::vector<KRUser> getUsers() = 0;

  virtual void logEvent(const std::string& key, const std::string& value) = 0;
  virtual void logEvent(const std::string& key, const std::string& value,
                        SuccessCallback successCallback, ErrorCallback errorCallback) = 0;
  virtual void logEvents(const Events& events) = 0;
  virtual void logEvents(const Events& events, SuccessCallback successCallback,
                         ErrorCallback errorCallback) = 0;

  virtual void setUser(const KRUser& krUser) = 0;
  virtual void setUser(const KRUser& krUser, DataCallback dataCallback,
                       ErrorCallback errorCallback) = 0;
  virtual void setUsers(const std::vector<KRUser>& krUsers) = 0;
  virtual void setUsers(const std::vector<KRUser>& krUsers, DataCallback dataCallback,
                        ErrorCallback errorCallback) = 0;

  virtual void startService() = 0;
  virtual void startService(const KRUser& krUser) = 0;
  virtual void startService(const KRUser& krUser, DataCallback dataCallback,
                            ErrorCallback errorCallback) = 0;
  virtual void startService(const KRUser& krUser, const std::string& notificationsName,
                            std::int32_t notificationsVersion) = 0;
  virtual void startService(const KRUser& krUser, const std::string& notificationsName,
                            std::int32_t notificationsVersion, DataCallback dataCallback,
                            ErrorCallback errorCallback) = 0;
  virtual void startService(DataCallback dataCallback, ErrorCallback errorCallback) = 0;
  virtual void startService(const std::string& notificationsName,
                            std::int32_t notificationsVersion) = 0;
  virtual void startService(const std::string& notificationsName, std::int32_t notificationsVersion,
                            DataCallback dataCallback, ErrorCallback errorCallback) = 0;
  virtual void startService(const std::vector<KRUser>& krUsers) = 0;
  virtual void startService(const std::vector<KRUser>& krUsers, DataCallback dataCallback,
                            ErrorCallback errorCallback) = 0;
  virtual void startService(const std::vector<KRUser>& krUsers,
                            const std::string& notificationsName, std::int32_t notificationsVersion,
                            DataCallback dataCallback, ErrorCallback errorCallback) = 0;

  // The host leaves permissions unchanged until the update has delivered its result: the object
  // is read when the request is written and again when the accepted update is merged.
  virtual void updatePermissions(PermissionsPtr permissions, const std::string& notificationsName,
                                 std::int32_t notificationsVersion, DataCallback dataCallback,
                                 ErrorCallback errorCallback) = 0;
};

}  // namespace kestrune
