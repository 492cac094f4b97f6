/*
 * Maps each key to one keychain item, found by its account attribute, under a base query that
 * fixes the item class and the constructor's attributes. Each operation copies that base query,
 * adds its own entries through query(), makes one keychain call and passes the status to
 * checkKeychainStatus, which throws on any status not accepted. Texts are kept as UTF-8 bytes and
 * flags as keyed archives. clear() lists the accounts with keys() and removes them one at a time.
 */
#include "core/data/local/localStorage/keychainStorage/KeychainStorageImpl.h"

#include <algorithm>
#include <unordered_set>

#include "core/utils/exception/IllegalStateException.h"
#include "core/utils/text/Utf16.h"
#include "platform/storage/KeyedArchiver.h"

namespace kestrune {

namespace keychain = platform::keychainKey;
namespace status = platform::keychainStatus;
using platform::Keychain;
using platform::KeychainData;

KeychainStorageImpl::KeychainStorageImpl(const std::vector<Attribute>& attributes) {
  // Room for the entries each call adds, so its copy of the query never grows its table.
  baseQuery_.reserve(attributes.size() + 4);
  // Added before the caller's pairs, so a pair naming the item class replaces it.
  baseQuery_.emplace(keychain::itemClass, std::string(platform::keychainValue::genericPassword));
  for (const auto& [name, value] : attributes) baseQuery_.insert_or_assign(name, value);
}

KeychainStorageImpl::KeychainStorageImpl(const std::string& storageName)
    : KeychainStorageImpl(
          std::vector<Attribute>{{keychain::service, storageName + "_encrypted_user_defaults"}}) {}

platform::KeychainDictionary KeychainStorageImpl::query(
    std::initializer_list<Attribute> entries) const {
  // Each call works on its own copy, so calls never share or change baseQuery_.
  auto dictionary = baseQuery_;
  for (const auto& [name, value] : entries) dictionary.insert_or_assign(name, value);
  return dictionary;
}

void KeychainStorageImpl::checkKeychainStatus(
    platform::KeychainStatus keychainStatus,
    std::initializer_list<platform::KeychainStatus> accepted) {
  if (keychainStatus == status::success ||
      std::find(accepted.begin(), accepted.end(), keychainStatus) != accepted.end()) {
    return;
  }
  // The status number is always in the message, so it stays readable when the system gives no
  // text.
  const auto text = Keychain::copyErrorMessage(keychainStatus);
  throw IllegalStateException("Keychain error " + std::to_string(keychainStatus) + ": " +
                              text.value_or("Unknown error"));
}

bool KeychainStorageImpl::itemExists(const std::string& key) const {
  // Each account name goes through toValidUtf8, as in save, so a key with invalid UTF-8 finds the
  // item written under it.
  const auto found = Keychain::copyMatching(
      query({{keychain::account, text::toValidUtf8(key)},
             {keychain::matchLimit, std::string(platform::keychainValue::matchLimitOne)}}),
      nullptr);
  // Any other status, a failure included, counts as present.
  return found != status::itemNotFound;
}

void KeychainStorageImpl::addOrUpdate(const std::string& key, KeychainData data) {
  // One atomic keychain step: a lookup followed by an add or an update would fail when another
  // process adds or deletes the item in between.
  checkKeychainStatus(Keychain::addOrUpdate(query({{keychain::account, text::toValidUtf8(key)},
                                                   {keychain::valueData, std::move(data)}})),
                      {});
}

void KeychainStorageImpl::save(const std::string& key, const std::string& value) {
  // An invalid UTF-8 sequence is stored as U+FFFD, so that the text reads back.
  const auto valid = text::toValidUtf8(value);
  addOrUpdate(key, KeychainData(valid.begin(), valid.end()));
}

void KeychainStorageImpl::save(const std::string& key, bool flag) {
  addOrUpdate(key, platform::KeyedArchiver::archivedDataWithBooleanNumber(flag));
}

std::optional<KeychainData> KeychainStorageImpl::readData(const std::string& key) const {
  std::optional<platform::KeychainResult> result;
  const auto found = Keychain::copyMatching(
      query({{keychain::account, text::toValidUtf8(key)},
             {keychain::returnData, true},
             {keychain::matchLimit, std::string(platform::keychainValue::matchLimitOne)}}),
      &result);
  // A missing item passes the check and becomes an absent value below; any other failure throws.
  checkKeychainStatus(found, {status::itemNotFound});
  if (found == status::itemNotFound || !result) return std::nullopt;
  // The result must be one item holding data; any other shape reads as absent instead of throwing.
  auto* item = std::get_if<platform::KeychainItem>(&*result);
  auto* data = item ? std::get_if<KeychainData>(item) : nullptr;
  if (!data) return std::nullopt;
  return std::move(*data);
}

std::optional<std::string> KeychainStorageImpl::getStringValue(const std::string& key) {
  const auto data = readData(key);
  if (!data) return std::nullopt;
  std::string decoded(reinterpret_cast<const char*>(data->data()), data->size());
  // Bytes that are not valid UTF-8 read as no text, so a caller never gets a broken string.
  if (!text::isValidUtf8(decoded)) return std::nullopt;
  return decoded;
}

bool KeychainStorageImpl::getBooleanValue(const std::string& key) {
  const auto data = readData(key);
  if (!data) return false;
  // Data that does not unarchive as a boolean number reads as false.
  return platform::KeyedArchiver::unarchiveBooleanNumber(*data).value_or(false);
}

bool KeychainStorageImpl::hasKey(const std::string& key) { return itemExists(key); }

void KeychainStorageImpl::removeValue(const std::string& key) {
  // A missing item is accepted, so removing an absent key, or one another process removed first,
  // does not throw.
  checkKeychainStatus(Keychain::remove(query({{keychain::account, text::toValidUtf8(key)}})),
                      {status::itemNotFound});
}

std::vector<std::string> KeychainStorageImpl::keys() const {
  std::optional<platform::KeychainResult> result;
  const auto found = Keychain::copyMatching(
      query({{keychain::matchLimit, std::string(platform::keychainValue::matchLimitAll)},
             {keychain::returnAttributes, true}}),
      &result);
  checkKeychainStatus(found, {status::itemNotFound});
  std::vector<std::string> names;
  if (found == status::itemNotFound || !result) return names;
  const auto* items = std::get_if<std::vector<platform::KeychainItem>>(&*result);
  // Unlike a single read, a listing of the wrong shape throws, because clear() would not know
  // which items to remove.
  if (!items) throw IllegalStateException("Keychain error in the listing: no list of items");
  std::unordered_set<std::string> seen;
  for (const auto& item : *items) {
    const std::string* name = nullptr;
    if (const auto* attributes = std::get_if<platform::KeychainDictionary>(&item)) {
      if (const auto account = attributes->find(keychain::account); account != attributes->end()) {
        name = std::get_if<std::string>(&account->second);
      }
    }
    if (!name) throw IllegalStateException("Keychain error in the listing: an item has no account");
    // insert().second is false for a name seen before, so each account appears once, in the order
    // first met.
    if (seen.insert(*name).second) names.push_back(*name);
  }
  return names;
}

void KeychainStorageImpl::clear() {
  // The listing is taken once at the start; an item added after it stays.
  for (const auto& name : keys()) removeValue(name);
}

}  // namespace kestrune
