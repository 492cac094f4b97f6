#pragma once

#include <tsl/ordered_map.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestrune::platform {

// Generic-password items, each keyed by (service, account) and holding data bytes, in one SQLite
// database under DataDirectory. The calls are shaped like a phone keychain's item calls: a query
// is an ordered dictionary of attribute names and values, every call answers with a status.

using KeychainStatus = std::int32_t;

namespace keychainStatus {
inline constexpr KeychainStatus success = 0;
inline constexpr KeychainStatus ioError = -36;
inline constexpr KeychainStatus invalidParameter = -50;
inline constexpr KeychainStatus notAvailable = -25291;
inline constexpr KeychainStatus duplicateItem = -25299;
inline constexpr KeychainStatus itemNotFound = -25300;
inline constexpr KeychainStatus busy = -25310;
inline constexpr KeychainStatus damaged = -25316;
inline constexpr KeychainStatus internalError = -26276;
}  // namespace keychainStatus

// Attribute names. Unknown names make a call fail with invalidParameter.
namespace keychainKey {
inline constexpr const char* itemClass = "class";        // text: keychainValue::genericPassword
inline constexpr const char* service = "service";        // text
inline constexpr const char* account = "account";        // text
inline constexpr const char* valueData = "valueData";    // data
inline constexpr const char* matchLimit = "matchLimit";  // text: matchLimitOne (default) or All
inline constexpr const char* returnData = "returnData";  // flag
inline constexpr const char* returnAttributes = "returnAttributes";  // flag
}  // namespace keychainKey

namespace keychainValue {
inline constexpr const char* genericPassword = "genericPassword";
inline constexpr const char* matchLimitOne = "matchLimitOne";
inline constexpr const char* matchLimitAll = "matchLimitAll";
}  // namespace keychainValue

using KeychainData = std::vector<std::uint8_t>;
using KeychainValue = std::variant<bool, std::string, KeychainData>;
using KeychainDictionary = tsl::ordered_map<std::string, KeychainValue>;

// One found item: its data, or (with returnAttributes) a dictionary of its class, service and
// account, plus its data when returnData is also asked for.
using KeychainItem = std::variant<KeychainData, KeychainDictionary>;
// What copyMatching hands back: one item for matchLimitOne, a list for matchLimitAll.
using KeychainResult = std::variant<KeychainItem, std::vector<KeychainItem>>;

class Keychain {
 public:
  // Adds an item; duplicateItem when (service, account) is already taken.
  static KeychainStatus add(const KeychainDictionary& attributes);
  // Adds an item, or replaces the data of the item that has its service and account, in one
  // atomic step: an add or delete of that item elsewhere, even in another process, lands wholly
  // before or after it.
  static KeychainStatus addOrUpdate(const KeychainDictionary& attributes);
  // Replaces the data of every item the query matches; itemNotFound when none does.
  static KeychainStatus update(const KeychainDictionary& query,
                               const KeychainDictionary& attributesToUpdate);
  // Searches for items; result (when not null) receives what the query's return flags ask for,
  // or stays empty when they ask for nothing. itemNotFound when nothing matches.
  static KeychainStatus copyMatching(const KeychainDictionary& query,
                                     std::optional<KeychainResult>* result);
  // Deletes every item the query matches; itemNotFound when none does.
  static KeychainStatus remove(const KeychainDictionary& query);

  // The system's text for a status, or nothing for a status it does not know.
  static std::optional<std::string> copyErrorMessage(KeychainStatus status);
};

}  // namespace kestrune::platform
