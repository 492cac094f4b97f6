/*
 * Turns the dictionary-shaped keychain calls into KeychainDatabase calls. read() checks every
 * attribute name and value type and fills a Query, and each public call then checks which fields
 * it needs before asking the shared database. An unknown name, a wrong value type, or a class
 * other than generic password gives invalidParameter. copyMatching chooses the columns to fetch
 * from the return flags and the result pointer, then shapes each row with itemOf. Statuses from
 * the database are passed back unchanged.
 */
#include "platform/storage/Keychain.h"

#include <kestrune/platform/Keychain.h>

#include "platform/storage/DataDirectory.h"
#include "platform/storage/KeychainDatabase.h"

namespace kestrune::platform {

namespace {

// A dictionary read into the fields the calls use; it points into the dictionary, copying none of
// its texts or data.
struct Query {
  // Set only when the class attribute is present; every query needs it, while update's change
  // dictionary must not have it.
  bool hasClass = false;
  // Service and account point at the dictionary's own strings; a field left null puts no condition
  // on that column.
  KeychainDatabase::Match match;
  // Points into the dictionary; null when valueData is absent.
  const KeychainData* data = nullptr;
  // Stays false, meaning one item, unless matchLimit is matchLimitAll.
  bool all = false;
  bool returnData = false;
  bool returnAttributes = false;
};

template <class T>
const T* valueAs(const KeychainValue& value) {
  return std::get_if<T>(&value);
}

// Stops at the first bad entry and returns false, leaving the query partly filled; callers then
// discard it.
bool read(const KeychainDictionary& dictionary, Query& query) {
  for (const auto& [name, value] : dictionary) {
    if (name == keychainKey::itemClass) {
      const auto* text = valueAs<std::string>(value);
      if (!text || *text != keychainValue::genericPassword) return false;
      query.hasClass = true;
    } else if (name == keychainKey::service || name == keychainKey::account) {
      const auto* text = valueAs<std::string>(value);
      if (!text) return false;
      (name == keychainKey::service ? query.match.service : query.match.account) = text;
    } else if (name == keychainKey::valueData) {
      const auto* data = valueAs<KeychainData>(value);
      if (!data) return false;
      query.data = data;
    } else if (name == keychainKey::matchLimit) {
      const auto* text = valueAs<std::string>(value);
      if (!text || (*text != keychainValue::matchLimitOne && *text != keychainValue::matchLimitAll))
        return false;
      query.all = *text == keychainValue::matchLimitAll;
    } else if (name == keychainKey::returnData || name == keychainKey::returnAttributes) {
      const auto* flag = valueAs<bool>(value);
      if (!flag) return false;
      (name == keychainKey::returnData ? query.returnData : query.returnAttributes) = *flag;
    } else {
      return false;
    }
  }
  return true;
}

// Moves the row's strings and data out, so each row can be used only once. It is reached only when
// some return flag is set, so without returnAttributes returnData is set and the bare data is the
// item.
KeychainItem itemOf(KeychainDatabase::Row& row, const Query& query) {
  if (!query.returnAttributes) return std::move(row.data);
  KeychainDictionary attributes;
  // The row has no class column, so the fixed class is written in.
  attributes.emplace(keychainKey::itemClass, std::string(keychainValue::genericPassword));
  attributes.emplace(keychainKey::service, std::move(row.service));
  attributes.emplace(keychainKey::account, std::move(row.account));
  if (query.returnData) attributes.emplace(keychainKey::valueData, std::move(row.data));
  return attributes;
}

// Shared by add and addOrUpdate, which differ only in what the database does when (service,
// account) is already taken. Missing data is passed as empty bytes.
KeychainStatus insertItem(const KeychainDictionary& attributes,
                          KeychainDatabase::OnDuplicate onDuplicate) {
  Query query;
  if (!read(attributes, query) || !query.hasClass) return keychainStatus::invalidParameter;
  const auto text = [](const std::string* value) {
    return value ? std::string_view(*value) : std::string_view();
  };
  return KeychainDatabase::shared().insert(
      text(query.match.service), text(query.match.account),
      query.data ? KeychainDatabase::Bytes(*query.data) : KeychainDatabase::Bytes(), onDuplicate);
}

}  // namespace

KeychainStatus Keychain::add(const KeychainDictionary& attributes) {
  // A taken (service, account) fails the insert and comes back as duplicateItem.
  return insertItem(attributes, KeychainDatabase::OnDuplicate::fail);
}

KeychainStatus Keychain::addOrUpdate(const KeychainDictionary& attributes) {
  // A taken (service, account) keeps its row and only its data is replaced.
  return insertItem(attributes, KeychainDatabase::OnDuplicate::replaceData);
}

KeychainStatus Keychain::update(const KeychainDictionary& query,
                                const KeychainDictionary& attributesToUpdate) {
  Query search;
  Query change;
  // The change dictionary must carry valueData and no class, service or account. matchLimit and
  // return flags there are accepted but ignored.
  if (!read(query, search) || !search.hasClass || !read(attributesToUpdate, change) ||
      !change.data || change.hasClass || change.match.service || change.match.account) {
    return keychainStatus::invalidParameter;
  }
  // With no service or account in the query, the data of every item is replaced.
  return KeychainDatabase::shared().replaceData(search.match, *change.data);
}

KeychainStatus Keychain::copyMatching(const KeychainDictionary& query,
                                      std::optional<KeychainResult>* result) {
  // Cleared first, so that any failure leaves the result empty.
  if (result) result->reset();
  Query search;
  if (!read(query, search) || !search.hasClass) return keychainStatus::invalidParameter;
  // With no result pointer or no return flag, the search only checks whether a match exists.
  const bool wantsItems = result && (search.returnData || search.returnAttributes);
  std::vector<KeychainDatabase::Row> rows;
  using Columns = KeychainDatabase::Columns;
  // For example, returnAttributes alone gives attributes, both flags give attributesAndData, and
  // returnData alone gives data.
  const auto columns = !wantsItems                ? Columns::none
                       : !search.returnAttributes ? Columns::data
                       : search.returnData        ? Columns::attributesAndData
                                                  : Columns::attributes;
  const auto status = KeychainDatabase::shared().find(search.match, search.all, columns,
                                                      wantsItems ? &rows : nullptr);
  // itemNotFound and errors return here, as does an existence-only success, which leaves the
  // result empty.
  if (status != keychainStatus::success || !wantsItems) return status;
  if (!search.all) {
    *result = KeychainResult(itemOf(rows.front(), search));
    return status;
  }
  std::vector<KeychainItem> items;
  items.reserve(rows.size());
  // Rows arrive in rowid order from the database.
  for (auto& row : rows) items.push_back(itemOf(row, search));
  *result = KeychainResult(std::move(items));
  return status;
}

KeychainStatus Keychain::remove(const KeychainDictionary& query) {
  Query search;
  if (!read(query, search) || !search.hasClass) return keychainStatus::invalidParameter;
  // A query with only the class deletes every generic-password item.
  return KeychainDatabase::shared().erase(search.match);
}

std::optional<std::string> Keychain::copyErrorMessage(KeychainStatus status) {
  switch (status) {
    case keychainStatus::success:
      return "No error.";
    case keychainStatus::ioError:
      return "The keychain database could not be read or written.";
    case keychainStatus::invalidParameter:
      return "One or more parameters passed to the keychain were not valid.";
    case keychainStatus::notAvailable:
      return "The keychain database could not be opened.";
    case keychainStatus::duplicateItem:
      return "The item already exists in the keychain.";
    case keychainStatus::itemNotFound:
      return "The item could not be found in the keychain.";
    case keychainStatus::busy:
      return "The keychain database is busy.";
    case keychainStatus::damaged:
      return "The keychain database is damaged or is not a keychain database.";
    case keychainStatus::internalError:
      return "An internal error occurred in the keychain.";
    // Any status not listed above has no text.
    default:
      return std::nullopt;
  }
}

void setKeychainDirectory(const std::string& directory) {
  // Closes the open connection and changes DataDirectory::current() for every caller, not only the
  // keychain; the next keychain call opens the database in the new folder.
  KeychainDatabase::shared().moveTo(directory);
}

std::string keychainDirectory() { return DataDirectory::current(); }

}  // namespace kestrune::platform
