#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/data/local/cookies/Cookies.h"
#include "core/utils/concurrency/SharedSlot.h"
#include "core/utils/coroutinesDispatcher/Flow.h"
#include "core/utils/logger/Logger.h"
#include "kestrune/cdp/CDP.h"
#include "kestrune/cdp/cdpUseCases/CdpUseCasesHandler.h"
#include "kestrune/data/local/KestruneConfigs.h"
#include "kestrune/data/local/KestruneData.h"

namespace kestrune {

// The logic of the customer-data service: checks the server configuration and the endpoint an
// operation needs, picks the chain of requests and hands it to the request executer. The
// host-facing overloads belong to the platform subclass.
//
// Failures found before a request go to onError on the caller's thread (or are thrown to the
// caller where noted); failures of a request chain go to onError on the main thread.
class CDPImpl : public CDP {
 public:
  using OnSuccess = std::function<void(const std::string&)>;
  using OnDone = std::function<void()>;
  using OnError = std::function<void(std::exception_ptr)>;

  CDPImpl(std::shared_ptr<KestruneConfigs> configs, std::shared_ptr<Logger> logger,
          std::shared_ptr<CdpUseCasesHandler> useCases, std::shared_ptr<KestruneData> kestruneData,
          std::shared_ptr<Cookies> cookieStore);

  PermissionsPtr getPermissions() override;
  std::optional<std::string> getUMID() override;
  std::optional<std::string> getUserIdByKey(const std::string& key) override;
  std::vector<KRUser> getUsers() override;

  struct Notifications {
    std::string name;
    std::int32_t version;
    bool operator==(const Notifications&) const = default;
  };
  // The current name and version, read together, that the forms without a name and version use.
  Notifications currentNotifications() const;

 protected:
  // Stores name and version, then: info alone for no users; ident then info when ident is
  // configured; else logs that ident is not enabled and sends info alone. Throws "Info call is
  // not enabled." when the first request would be info and no info path is configured.
  void internalStartService(const std::vector<KRUser>& users, const std::string& notificationsName,
                            std::int32_t notificationsVersion, OnSuccess onSuccess,
                            OnError onError);
  // Ident then info; a failed chain reaches onError as a plain exception with the transport
  // error's message alone.
  void internalSetUsers(const std::vector<KRUser>& users, OnSuccess onSuccess, OnError onError);
  void internalLogEvent(const std::string& key, const std::string& value, OnDone onSuccess,
                        OnError onError);
  // Track alone when a non-empty "umdid" cookie is stored, else info then track.
  void internalLogEvents(const Events& events, OnDone onSuccess, OnError onError);
  // Merges the sent permissions into the stored ones once the server accepted them, before
  // onSuccess; a failed update stores nothing.
  void internalUpdatePermissions(PermissionsPtr permissions, const std::string& notificationsName,
                                 std::int32_t notificationsVersion, OnSuccess onSuccess,
                                 OnError onError);

 private:
  void doIfSdkConfigIsValidOrFail(const std::function<void()>& action, const OnError& onError);
  // The info stream, or a thrown "Info call is not enabled." when no info path is configured.
  static Flow<std::string> infoCall(const KestruneConfigs& configs, CdpUseCasesHandler& useCases);
  // The ident stream followed by the info stream, which is built on the main run loop once the
  // ident answer is in, so it carries the cookie that answer set.
  Flow<std::string> identThenInfo(const std::vector<KRUser>& users) const;
  // Reports a failure found before any request: onError and the log line in the given order.
  void reportBeforeRequest(const std::string& message, const OnError& onError, bool logFirst);
  void setCurrentNotifications(const std::string& name, std::int32_t version);

  const std::shared_ptr<KestruneConfigs> configs_;
  const std::shared_ptr<Logger> logger_;
  const std::shared_ptr<CdpUseCasesHandler> useCases_;
  const std::shared_ptr<KestruneData> kestruneData_;
  const std::shared_ptr<Cookies> cookieStore_;
  // Any host thread may start the service or update permissions, so the pair is written and read
  // as one.
  SharedSlot<const Notifications> notifications_;
};

}  // namespace kestrune
