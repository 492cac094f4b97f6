/*
 * Runs the customer-data operations behind the host overloads. Each operation first passes
 * doIfSdkConfigIsValidOrFail, which needs a server configuration and a non-blank base URL. It then
 * checks the endpoint path it depends on, builds a chain of cold use-case streams and hands that
 * chain to the shared RequestExecuter. Failures found before a request go through
 * reportBeforeRequest on the caller's thread. Transport failures are rethrown by thrownFrom, so
 * onError gets the concrete error type, except in setUsers. Starting the service and updating
 * permissions write the shared notifications pair, and the overloads without a name and version
 * read it.
 */
#include "kestrune/cdp/CDPImpl.h"

#include <algorithm>

#include "core/data/remote/rest/RequestExecuter.h"
#include "core/utils/exception/Exception.h"

namespace kestrune {

namespace {

const std::string kInvalidToken = "Invalid SDK Token.";
const std::string kIdentNotEnabled = "Ident call is not enabled.";
const std::string kInfoNotEnabled = "Info call is not enabled.";
const std::string kTrackingNotEnabled = "Tracking is not enabled.";

// An empty text counts as blank, since all_of over no characters is true. Only these six ASCII
// whitespace bytes are blank; any other byte, including a UTF-8 space form, makes the text
// non-blank.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  });
}

// Every failure found before a request reaches onError as this one plain Exception type, holding
// only the message.
std::exception_ptr plainFailure(const std::string& message) {
  return std::make_exception_ptr(Exception(message));
}

// The transport error as a thrown object of its own kind, so onError sees an HttpError or a
// GenericError with everything it carries.
std::exception_ptr thrownFrom(const RestClientExceptionPtr& error) {
  // raise() throws the transport error as its own type, so the caught pointer keeps that type,
  // e.g. HttpError, and not a base class.
  try {
    error->raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;  // raise() always throws
}

void execute(const Flow<std::string>& stream, CDPImpl::OnSuccess onSuccess,
             RequestExecuter::OnFailure onFailure) {
  RequestExecuter::instance().execute(stream, std::move(onSuccess), std::move(onFailure));
}

// Adapts the executer's failure signature to OnError and keeps the full transport error object.
RequestExecuter::OnFailure passOn(CDPImpl::OnError onError) {
  return
      [onError = std::move(onError)](RestClientExceptionPtr error) { onError(thrownFrom(error)); };
}

}  // namespace

CDPImpl::CDPImpl(std::shared_ptr<KestruneConfigs> configs, std::shared_ptr<Logger> logger,
                 std::shared_ptr<CdpUseCasesHandler> useCases,
                 std::shared_ptr<KestruneData> kestruneData, std::shared_ptr<Cookies> cookieStore)
    : configs_(std::move(configs)),
      logger_(std::move(logger)),
      useCases_(std::move(useCases)),
      kestruneData_(std::move(kestruneData)),
      cookieStore_(std::move(cookieStore)) {
  // The pair used by the overloads without a name and version until a start or a permissions
  // update stores another.
  notifications_.store(std::make_shared<const Notifications>(Notifications{"MAIN_CS", 1}));
}

CDP::PermissionsPtr CDPImpl::getPermissions() {
  // A new object each call, so host changes to it never reach the store.
  auto permissions = std::make_shared<permissionsMap::Permissions>();
  for (const auto& [key, accepted] : kestruneData_->getPermissions()) {
    permissions->addPermission(key, accepted);
  }
  return permissions;
}

std::optional<std::string> CDPImpl::getUMID() { return kestruneData_->getUmid(); }

std::optional<std::string> CDPImpl::getUserIdByKey(const std::string& key) {
  auto user = kestruneData_->getUserIdentifierByKey(key);
  if (!user) return std::nullopt;
  return user->userId();
}

std::vector<KRUser> CDPImpl::getUsers() { return kestruneData_->getUserIdentifiers(); }

// The lambda captures by reference because doIfSdkConfigIsValidOrFail runs it before returning. In
// the first and third branches infoCall builds its stream here, so a missing info path throws out
// of this call. Example: users {} gives info only; users {u} with an ident path gives ident then
// info; users {u} without one logs and gives info only.
void CDPImpl::internalStartService(const std::vector<KRUser>& users,
                                   const std::string& notificationsName,
                                   std::int32_t notificationsVersion, OnSuccess onSuccess,
                                   OnError onError) {
  doIfSdkConfigIsValidOrFail(
      [&] {
        // Stored before any request is built, so it stays even when infoCall throws or the chain
        // later fails.
        setCurrentNotifications(notificationsName, notificationsVersion);
        if (users.empty()) {
          execute(infoCall(*configs_, *useCases_), onSuccess, passOn(onError));
        } else if (configs_->sdkConfigParams().identPath()) {
          execute(identThenInfo(users), onSuccess, passOn(onError));
        } else {
          logger_->log(kIdentNotEnabled);
          execute(infoCall(*configs_, *useCases_), onSuccess, passOn(onError));
        }
      },
      onError);
}

void CDPImpl::internalSetUsers(const std::vector<KRUser>& users, OnSuccess onSuccess,
                               OnError onError) {
  doIfSdkConfigIsValidOrFail(
      [&] {
        if (!configs_->sdkConfigParams().identPath()) {
          reportBeforeRequest(kIdentNotEnabled, onError, false);
          return;
        }
        // Unlike passOn, this reports first and logs after.
        execute(identThenInfo(users), onSuccess,
                [onError, logger = logger_](RestClientExceptionPtr error) {
                  // Only the message travels on: for an HttpError the status is left out.
                  onError(plainFailure(error->messageText()));
                  logger->log(error->messageText());
                });
      },
      onError);
}

void CDPImpl::internalLogEvent(const std::string& key, const std::string& value, OnDone onSuccess,
                               OnError onError) {
  // A one-entry map, so a single event follows the same path as logEvents.
  Events events;
  events.emplace(key, value);
  internalLogEvents(events, std::move(onSuccess), std::move(onError));
}

void CDPImpl::internalLogEvents(const Events& events, OnDone onSuccess, OnError onError) {
  doIfSdkConfigIsValidOrFail(
      [&] {
        if (!configs_->sdkConfigParams().trackPath()) {
          reportBeforeRequest(kTrackingNotEnabled, onError, false);
          return;
        }
        // A missing or empty cookie sends info first. Track is built inside flatMapConcat after
        // the info answer, so its Cookie header reads what info stored. events is captured by
        // value because the stream outlives this call.
        const auto umDid = cookieStore_->getUmDid();
        auto stream = umDid && !umDid->empty()
                          ? useCases_->trackCall(events)
                          : infoCall(*configs_, *useCases_)
                                .flatMapConcat([useCases = useCases_, events](const std::string&) {
                                  return useCases->trackCall(events);
                                });
        execute(
            stream, [onSuccess](const std::string&) { onSuccess(); }, passOn(onError));
      },
      onError);
}

void CDPImpl::internalUpdatePermissions(PermissionsPtr permissions,
                                        const std::string& notificationsName,
                                        std::int32_t notificationsVersion, OnSuccess onSuccess,
                                        OnError onError) {
  doIfSdkConfigIsValidOrFail(
      [&] {
        // Here the log line comes before onError, while setUsers and logEvents report first.
        if (!configs_->sdkConfigParams().infoPath()) {
          reportBeforeRequest(kInfoNotEnabled, onError, true);
          return;
        }
        // Stored before the request, so it stays even when the update fails.
        setCurrentNotifications(notificationsName, notificationsVersion);
        // The host may go on changing its object; what is merged is what was sent.
        auto sent =
            std::make_shared<const OrderedMap<std::string, bool>>(permissions->permissionMap());
        auto stream = useCases_->infoPostCall(*sent, notificationsName, notificationsVersion);
        execute(
            stream,
            [sent, onSuccess, kestruneData = kestruneData_](const std::string& text) {
              // Stored keys keep their places; keys new to the store follow in sent order.
              auto merged = kestruneData->getPermissions();
              for (const auto& [key, accepted] : *sent) {
                merged.insert_or_assign(key, accepted);
              }
              // Saved before onSuccess, so a callback that calls getPermissions sees the merged
              // map.
              kestruneData->savePermissions(merged);
              onSuccess(text);
            },
            [onError, logger = logger_](RestClientExceptionPtr error) {
              onError(thrownFrom(error));
              logger->log(error->messageText());
            });
      },
      onError);
}

void CDPImpl::doIfSdkConfigIsValidOrFail(const std::function<void()>& action,
                                         const OnError& onError) {
  // Without this check no path or stream is touched; the token failure is logged before onError.
  if (configs_->hasServerConfig() && !isBlank(configs_->sdkConfigParams().baseUrl())) {
    action();
    return;
  }
  reportBeforeRequest(kInvalidToken, onError, true);
}

// It is static and takes its dependencies as arguments, so the flatMapConcat lambdas can call it
// with captured shared pointers instead of this.
Flow<std::string> CDPImpl::infoCall(const KestruneConfigs& configs, CdpUseCasesHandler& useCases) {
  if (!configs.sdkConfigParams().infoPath()) throw Exception(kInfoNotEnabled);
  return useCases.infoCall();
}

Flow<std::string> CDPImpl::identThenInfo(const std::vector<KRUser>& users) const {
  // Captures shared pointer copies rather than this, keeping configs and use cases alive while the
  // executer runs the chain.
  return useCases_->identCall(users).flatMapConcat(
      [configs = configs_, useCases = useCases_](const std::string&) {
        return infoCall(*configs, *useCases);
      });
}

// One load gives one immutable pair, so the name and version come from the same store.
CDPImpl::Notifications CDPImpl::currentNotifications() const { return *notifications_.load(); }

void CDPImpl::setCurrentNotifications(const std::string& name, std::int32_t version) {
  notifications_.store(std::make_shared<const Notifications>(Notifications{name, version}));
}

void CDPImpl::reportBeforeRequest(const std::string& message, const OnError& onError,
                                  bool logFirst) {
  // Runs synchronously on the caller's thread; logFirst only picks whether the log line comes
  // before or after onError.
  if (logFirst) logger_->log(message);
  onError(plainFailure(message));
  if (!logFirst) logger_->log(message);
}

}  // namespace kestrune
