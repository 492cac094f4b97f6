/*
 * Tests Permissions and BasePermissions, an insertion-ordered map from permission name to a bool
 * flag. The cases check that a new map is empty and that replacing a key's value keeps its place,
 * while removing and re-adding a key moves it to the end. Keys are case-sensitive, and key lists
 * and dictionaries are copies that later changes leave alone.
 */
#include <gtest/gtest.h>

#include "kestrune/utils/platformTypes/permissionsMap/Permissions.h"

namespace kestrune::permissionsMap {
namespace {

// Keys in iteration order, so the tests can check the map's ordering.
std::vector<std::string> keysOf(const OrderedMap<std::string, bool>& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

using Keys = std::vector<std::string>;

TEST(PermissionsTest, aNewMapIsEmpty) {
  Permissions permissions;
  EXPECT_TRUE(permissions.isEmpty());
  EXPECT_TRUE(permissions.getAllKeys().empty());
  EXPECT_TRUE(permissions.asDictionary().empty());
  // An absent key reads false, the same as a refused one; only containsKey tells them apart.
  EXPECT_FALSE(permissions.getPermission("any"));
  EXPECT_FALSE(permissions.containsValue(true));
  EXPECT_FALSE(permissions.containsValue(false));
}

TEST(PermissionsTest, constructorWithAKeyGivesOneEntry) {
  // The empty string is accepted as a key.
  BasePermissions permissions("", false);
  EXPECT_EQ(keysOf(permissions.permissionMap()), Keys{""});
  EXPECT_TRUE(permissions.containsKey(""));
  EXPECT_TRUE(permissions.containsValue(false));
  EXPECT_FALSE(permissions.containsValue(true));
}

TEST(PermissionsTest, replacingKeepsThePlaceAndReAddingGoesToTheEnd) {
  Permissions permissions;
  permissions.addPermission("a", true);
  permissions.addPermission("b", true);
  permissions.addPermission("c", false);
  // Re-adding "a" replaces its value but leaves it first.
  permissions.addPermission("a", false);
  EXPECT_EQ(permissions.getAllKeys(), (Keys{"a", "b", "c"}));
  EXPECT_FALSE(permissions.getPermission("a"));

  permissions.remove("b");
  permissions.addPermission("b", true);
  // Removing "b" then adding it again puts it at the end.
  EXPECT_EQ(permissions.getAllKeys(), (Keys{"a", "c", "b"}));
  EXPECT_EQ(keysOf(permissions.permissionMap()), (Keys{"a", "c", "b"}));
}

TEST(PermissionsTest, keysAreCaseSensitiveAndARefusedKeyIsPresent) {
  Permissions permissions;
  permissions.addPermission("Ads", false);
  EXPECT_TRUE(permissions.containsKey("Ads"));
  EXPECT_FALSE(permissions.containsKey("ads"));
  EXPECT_FALSE(permissions.getPermission("Ads"));
  EXPECT_FALSE(permissions.getPermission("ads"));
}

TEST(PermissionsTest, removingAnAbsentKeyAndClearingAnEmptyMapChangeNothing) {
  Permissions permissions;
  permissions.clear();
  EXPECT_TRUE(permissions.isEmpty());
  permissions.addPermission("a", true);
  // Removing an absent key leaves the map as it was.
  permissions.remove("absent");
  EXPECT_EQ(permissions.getAllKeys(), Keys{"a"});
  permissions.clear();
  EXPECT_TRUE(permissions.isEmpty());
}

TEST(PermissionsTest, keyListsAndDictionariesShareNothingWithTheMap) {
  Permissions permissions;
  permissions.addPermission("a", true);
  permissions.addPermission("b", false);
  const auto keys = permissions.getAllKeys();
  const auto dictionary = permissions.asDictionary();
  permissions.addPermission("c", true);
  permissions.addPermission("a", false);
  // Taken before the changes, the copies keep only "a" and "b", with "a" still true.
  EXPECT_EQ(keys, (Keys{"a", "b"}));
  EXPECT_EQ(keysOf(dictionary), (Keys{"a", "b"}));
  EXPECT_TRUE(dictionary.at("a"));

  const auto fresh = permissions.asDictionary();
  ASSERT_EQ(fresh.size(), 3u);
  for (const auto& key : permissions.getAllKeys()) {
    // A new dictionary agrees with getPermission for every key.
    EXPECT_EQ(fresh.at(key), permissions.getPermission(key)) << key;
  }
}

}  // namespace
}  // namespace kestrune::permissionsMap
