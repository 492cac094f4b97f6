/*
 * Runs the four customer-data calls. Each one builds its endpoint URL from the current server
 * configuration, sends the request through the API layer and maps the answer to its raw body text.
 * Every call except ident sends all stored cookies as one string, and the first Set-Cookie value
 * of every answer is stored back. Ident also stores the users it was given, and the info GET
 * stores the UMID and permissions its body carries. The lambdas hold their own copies of the
 * shared stores, so the stores stay alive for as long as the returned flow runs.
 */
#include "kestrune/cdp/cdpUseCases/CdpUseCasesHandlerImpl.h"

#include <algorithm>
#include <utility>

#include "core/data/remote/rest/GetOrNull.h"
#include "core/utils/exception/IllegalStateException.h"
#include "core/utils/json/Json.h"
#include "kestrune/data/models/InfoCallResponseSerializer.h"

namespace kestrune {

namespace {

// Only the first Set-Cookie value of an answer is kept. It is parsed before an answer's first
// save, so that a value that names no cookie fails the answer with nothing stored.
std::optional<Cookie> responseCookie(const ResponsePayload& answer) {
  const auto value = getOrNull(answer.headers());
  return value ? std::optional<Cookie>(Cookie::parse(*value)) : std::nullopt;
}

// Taking a cookie that is already parsed keeps parsing apart from saving, so a caller can parse
// before it touches any other store.
void saveResponseCookie(Cookies& cookieStore, std::optional<Cookie> cookie) {
  if (cookie) cookieStore.saveCookie(std::move(*cookie));
}

}  // namespace

CdpUseCasesHandlerImpl::CdpUseCasesHandlerImpl(std::shared_ptr<CDPAPIs> cdpAPIs,
                                               std::shared_ptr<KestruneConfigs> configs,
                                               std::shared_ptr<KestruneData> kestruneData,
                                               std::shared_ptr<Cookies> cookieStore)
    : cdpAPIs_(std::move(cdpAPIs)),
      configs_(std::move(configs)),
      kestruneData_(std::move(kestruneData)),
      cookieStore_(std::move(cookieStore)) {}

std::string CdpUseCasesHandlerImpl::getFullURL(PathOf path) const {
  const auto params = configs_->sdkConfigParams();
  // Calls the chosen getter on the local copy of the parameters. With no configuration set, every
  // path is absent, so this throws.
  const auto& configured = (params.*path)();
  // Callers check the path first; never send a request to the bare base URL instead.
  if (!configured) throw IllegalStateException("The endpoint's path is not configured.");
  // The path is appended as it stands, with no separator added or removed: a base of "api/" and a
  // path of "v1/info" give "api/v1/info".
  return params.baseUrl() + *configured;
}

Flow<std::string> CdpUseCasesHandlerImpl::identCall(const std::vector<KRUser>& users) {
  CDPAPIs::Parameters query;
  query.reserve(std::max<std::size_t>(users.size(), 16));
  // Users are keyed by their type, so of two users of type "email" with ids "a" and "b" only "b"
  // is sent, while the list saved below keeps both.
  for (const auto& user : users) query.insert_or_assign(user.userIdType(), user.userId());
  // The URL is built, and may throw, before any request is made, so the exception leaves this call
  // rather than the flow.
  const auto url = getFullURL(&KestruneParams::identPath);
  return cdpAPIs_->ident(url, std::move(query))
      .map([cookieStore = cookieStore_, kestruneData = kestruneData_,
            users](ResponsePayload answer) {
        // The cookie is stored before the users, and a cookie that fails to parse stores neither.
        saveResponseCookie(*cookieStore, responseCookie(answer));
        kestruneData->saveUser(users);
        return std::move(answer).data();
      });
}

Flow<std::string> CdpUseCasesHandlerImpl::infoCall() {
  // The cookie string is taken when the call is made, not when the answer arrives.
  auto cookie = cookieStore_->getAllCookiesAsString();
  const auto url = getFullURL(&KestruneParams::infoPath);
  return cdpAPIs_->infoGET(url, std::move(cookie))
      .map([cookieStore = cookieStore_, kestruneData = kestruneData_](ResponsePayload answer) {
        // Decoded and parsed before anything is stored, so an answer that fails stores nothing.
        const auto info = Json(JsonSettings{.ignoreUnknownKeys = true})
                              .decodeFromString(InfoCallResponse::serializer(), answer.data());
        auto cookie = responseCookie(answer);
        // A member that is absent from the body leaves the stored value as it was instead of
        // clearing it.
        if (info.umid()) kestruneData->saveUmid(*info.umid());
        if (info.permissions()) kestruneData->savePermissions(*info.permissions());
        saveResponseCookie(*cookieStore, std::move(cookie));
        return std::move(answer).data();
      });
}

Flow<std::string> CdpUseCasesHandlerImpl::infoPostCall(
    const OrderedMap<std::string, bool>& permissions, const std::string& notificationsName,
    std::int32_t notificationsVersion) {
  auto cookie = cookieStore_->getAllCookiesAsString();
  std::vector<Notification> notifications;
  // A version of -1 means no notification entry. Any other version adds one entry whose permission
  // list is the keys of permissions in their order: name "n", version 3 and {email: true, sms:
  // false} give ("n", 3, [email, sms]).
  if (notificationsVersion != -1) {
    std::vector<std::string> keys;
    keys.reserve(permissions.size());
    for (const auto& entry : permissions) keys.push_back(entry.first);
    notifications.emplace_back(notificationsName, notificationsVersion, std::move(keys));
  }
  const auto url = getFullURL(&KestruneParams::infoPath);
  return cdpAPIs_
      ->infoPOST(url, std::move(cookie), models::Permissions(std::move(notifications), permissions))
      .map([cookieStore = cookieStore_](ResponsePayload answer) {
        // Only the cookie is stored; the permissions that were sent are not written to the local
        // customer data.
        saveResponseCookie(*cookieStore, responseCookie(answer));
        return std::move(answer).data();
      });
}

Flow<std::string> CdpUseCasesHandlerImpl::trackCall(
    const OrderedMap<std::string, std::string>& events) {
  auto cookie = cookieStore_->getAllCookiesAsString();
  const auto url = getFullURL(&KestruneParams::trackPath);
  return cdpAPIs_->track(url, std::move(cookie), CDPAPIs::Parameters(events.begin(), events.end()))
      .map([cookieStore = cookieStore_](ResponsePayload answer) {
        // As with the info POST, the answer stores only its cookie.
        saveResponseCookie(*cookieStore, responseCookie(answer));
        return std::move(answer).data();
      });
}

}  // namespace kestrune
