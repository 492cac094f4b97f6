/*
 * Keeps the customer data in the key-value store under three fixed keys. Permissions and users are
 * encoded as JSON on save and decoded on every read, while the UMID is stored as given. Reads skip
 * unknown JSON keys, and a missing key reads as empty or absent.
 */
#include "kestrune/data/local/KestruneDataImpl.h"

#include <algorithm>
#include <utility>

#include "core/utils/json/ElementSerializers.h"
#include "core/utils/json/Json.h"
#include "core/utils/json/ListSerializer.h"
#include "kestrune/data/models/KRUserSerializer.h"

namespace kestrune {

namespace {

constexpr const char* permissionsKey = "CDP_PERMISSIONS";
constexpr const char* usersKey = "uuid";
constexpr const char* umidKey = "cdpUmid";

const ListSerializer<KRUser>& userList() {
  // Built on first use and never freed, so it stays valid for the program's whole lifetime.
  static const auto* const serializer = new ListSerializer<KRUser>(KRUser::serializer());
  return *serializer;
}

// A new reader on each call, set to skip keys the models do not know; writes use the default
// settings instead.
Json reader() { return Json(JsonSettings{.ignoreUnknownKeys = true}); }

}  // namespace

KestruneDataImpl::KestruneDataImpl(std::shared_ptr<LocalStorage> localStorage)
    : localStorage_(std::move(localStorage)) {}

OrderedMap<std::string, bool> KestruneDataImpl::getPermissions() {
  const auto text = localStorage_->getStringValue(permissionsKey);
  if (!text) return {};
  return reader().decodeFromString(elementSerializers::booleanMap(), *text);
}

std::optional<std::string> KestruneDataImpl::getUmid() {
  return localStorage_->getStringValue(umidKey);
}

std::optional<KRUser> KestruneDataImpl::getUserIdentifierByKey(const std::string& key) {
  const auto users = getUserIdentifiers();
  // Decodes the full stored list and returns the first exact match: with [(email, a), (email, b)]
  // stored, the key "email" gives (email, a).
  const auto found = std::find_if(users.begin(), users.end(),
                                  [&key](const KRUser& user) { return user.userIdType() == key; });
  if (found == users.end()) return std::nullopt;
  return *found;
}

std::vector<KRUser> KestruneDataImpl::getUserIdentifiers() {
  const auto text = localStorage_->getStringValue(usersKey);
  if (!text) return {};
  return reader().decodeFromString(userList(), *text);
}

// Removes only the users; the permissions and the UMID stay.
void KestruneDataImpl::removeUserIdentifiers() { localStorage_->removeValue(usersKey); }

void KestruneDataImpl::savePermissions(const OrderedMap<std::string, bool>& permissions) {
  localStorage_->save(permissionsKey,
                      Json().encodeToString(elementSerializers::booleanMap(), permissions));
}

void KestruneDataImpl::saveUmid(const std::string& umid) { localStorage_->save(umidKey, umid); }

void KestruneDataImpl::saveUser(const std::vector<KRUser>& users) {
  localStorage_->save(usersKey, Json().encodeToString(userList(), users));
}

void KestruneDataImpl::clear() {
  localStorage_->removeValue(usersKey);
  localStorage_->removeValue(umidKey);
  localStorage_->removeValue(permissionsKey);
}

}  // namespace kestrune
