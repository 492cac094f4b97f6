#pragma once

#include "kestrune/cdp/CDPImpl.h"

namespace kestrune {

// The customer-data service the kit registers: each host-facing overload fills in what its caller
// left out (users, the current notifications name and version, callbacks that do nothing), turns
// failures into the host's error objects, and calls one internal operation on the caller's thread.
// No state, thread hop, lock or failure handling of its own.
class IosCDPImpl : public CDPImpl {
 public:
  using CDPImpl::CDPImpl;

  void logEvent(const std::string& key, const std::string& value) override;
  void logEvent(const std::string& key, const std::string& value, SuccessCallback successCallback,
                ErrorCallback errorCallback) override;
  void logEvents(const Events& events) override;
  void logEvents(const Events& events, SuccessCallback successCallback,
                 ErrorCallback errorCallback) override;

  void setUser(const KRUser& krUser) override;
  void setUser(const KRUser& krUser, DataCallback dataCallback,
               ErrorCallback errorCallback) override;
  void setUsers(const std::vector<KRUser>& krUsers) override;
  void setUsers(const std::vector<KRUser>& krUsers, DataCallback dataCallback,
                ErrorCallback errorCallback) override;

  void startService() override;
  void startService(const KRUser& krUser) override;
  void startService(const KRUser& krUser, DataCallback dataCallback,
                    ErrorCallback errorCallback) override;
  void startService(const KRUser& krUser, const std::string& notificationsName,
                    std::int32_t notificationsVersion) override;
  void startService(const KRUser& krUser, const std::string& notificationsName,
                    std::int32_t notificationsVersion, DataCallback dataCallback,
                    ErrorCallback errorCallback) override;
  void startService(DataCallback dataCallback, ErrorCallback errorCallback) override;
  void startService(const std::string& notificationsName,
                    std::int32_t notificationsVersion) override;
  void startService(const std::string& notificationsName, std::int32_t notificationsVersion,
                    DataCallback dataCallback, ErrorCallback errorCallback) override;
  void startService(const std::vector<KRUser>& krUsers) override;
  void startService(const std::vector<KRUser>& krUsers, DataCallback dataCallback,
                    ErrorCallback errorCallback) override;
  void startService(const std::vector<KRUser>& krUsers, const std::string& notificationsName,
                    std::int32_t notificationsVersion, DataCallback dataCallback,
                    ErrorCallback errorCallback) override;

  void updatePermissions(PermissionsPtr permissions, const std::string& notificationsName,
                         std::int32_t notificationsVersion, DataCallback dataCallback,
                         ErrorCallback errorCallback) override;

 private:
  // Starts the service with the current notifications name and version.
  void startWithCurrentNotifications(const std::vector<KRUser>& users, OnSuccess onSuccess,
                                     OnError onError);
};

}  // namespace kestrune
