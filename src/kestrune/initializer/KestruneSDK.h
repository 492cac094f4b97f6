#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/utils/SDKMainClassUtils.h"
#include "kestrune/cdp/CDP.h"
#include "kestrune/data/models/KROptions.h"
#include "kestrune/data/models/KRUser.h"
#include "kestrune/kestrune/Kestrune.h"

namespace kestrune {

// The kit's single entry object. Customer-data operations go to the service, lifecycle operations
// to the initializer; both are reached lazily, so nothing runs before the host's first call.
// Operations without callbacks throw the not-initialised failure before initialisation; those
// with an errorCallback report it there, on the calling thread, and return.
class KestruneSDK : public CDP, public SDKMainClassUtils {
 public:
  using CDP::ErrorCallback;

  // Made once, on first use; never destroyed.
  static KestruneSDK& instance();

  KestruneSDK(const KestruneSDK&) = delete;
  KestruneSDK& operator=(const KestruneSDK&) = delete;

  void startService() override;
  void startService(DataCallback dataCallback, ErrorCallback errorCallback) override;
  void startService(const KRUser& krUser) override;
  void startService(const std::vector<KRUser>& krUsers) override;
  void startService(const KRUser& krUser, DataCallback dataCallback,
                    ErrorCallback errorCallback) override;
  void startService(const std::vector<KRUser>& krUsers, DataCallback dataCallback,
                    ErrorCallback errorCallback) override;
  void startService(const std::string& notificationsName,
                    std::int32_t notificationsVersion) override;
  void startService(const std::string& notificationsName, std::int32_t notificationsVersion,
                    DataCallback dataCallback, ErrorCallback errorCallback) override;
  void startService(const KRUser& krUser, const std::string& notificationsName,
                    std::int32_t notificationsVersion) override;
  void startService(const KRUser& krUser, const std::string& notificationsName,
                    std::int32_t notificationsVersion, DataCallback dataCallback,
                    ErrorCallback errorCallback) override;
  void startService(const std::vector<KRUser>& krUsers, const std::string& notificationsName,
                    std::int32_t notificationsVersion, DataCallback dataCallback,
                    ErrorCallback errorCallback) override;
  void setUser(const KRUser& krUser) override;
  void setUser(const KRUser& krUser, DataCallback dataCallback,
               ErrorCallback errorCallback) override;
  void setUsers(const std::vector<KRUser>& krUsers) override;
  void setUsers(const std::vector<KRUser>& krUsers, DataCallback dataCallback,
                ErrorCallback errorCallback) override;
  void logEvent(const std::string& key, const std::string& value) override;
  void logEvent(const std::string& key, const std::string& value, SuccessCallback successCallback,
                ErrorCallback errorCallback) override;
  void logEvents(const Events& events) override;
  void logEvents(const Events& events, SuccessCallback successCallback,
                 ErrorCallback errorCallback) override;
  void updatePermissions(PermissionsPtr permissions, const std::string& notificationsName,
                         std::int32_t notificationsVersion, DataCallback dataCallback,
                         ErrorCallback errorCallback) override;
  std::optional<std::string> getUserIdByKey(const std::string& key) override;
  std::vector<KRUser> getUsers() override;
  std::optional<std::string> getUMID() override;
  // No wrapper: before initialisation the unknown-dependency failure itself reaches the caller.
  PermissionsPtr getPermissions() override;

  // With logging off.
  void initialize(const std::string& sdkToken);
  void initialize(const std::string& sdkToken, const KROptions& options);
  bool isInitialize();
  void didInitializeWithResult(Kestrune::Success success, Kestrune::Failure failure);
  void clearCookies();
  void clearData();

 private:
  KestruneSDK() = default;

  // Made at the first access.
  Kestrune& kestrune();
  // Resolved at the first access that succeeds; each failed access tries again.
  CDP& cdp();

  std::mutex kestruneLock_;
  std::shared_ptr<Kestrune> kestrune_;
  std::mutex cdpLock_;
  std::shared_ptr<CDP> cdp_;
};

}  // namespace kestrune
