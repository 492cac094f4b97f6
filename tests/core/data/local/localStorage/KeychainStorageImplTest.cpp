/*
 * Tests KeychainStorageImpl, which keeps each key as one generic-password keychain item under a
 * per-store service inside a temporary keychain. Results are checked against raw items read or
 * added through platform::Keychain, bypassing the store. Other tests cover the status-to-message
 * mapping, failures from a damaged or unopenable database, and how invalid UTF-8 in keys and
 * values is stored. The multi-process tests restart this test binary through spawnSelf to run
 * KeychainStorageChild.Role, passing the keychain directory and a role in environment variables,
 * and judge each child by its exit status.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/Keychain.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/data/local/localStorage/keychainStorage/KeychainStorageImpl.h"
#include "core/utils/exception/IllegalStateException.h"
#include "support/SelfProcess.h"
#include "support/TempKeychain.h"

namespace kestrune {
namespace {

namespace key = platform::keychainKey;

// The service under which a store named "kestrune" keeps its items, as the base query test shows;
// raw lookups use it to find the store's items.
const std::string kitService = "kestrune_encrypted_user_defaults";

// Exposes the store's private steps.
class InspectableKeychainStorage : public KeychainStorageImpl {
 public:
  using KeychainStorageImpl::checkKeychainStatus;
  using KeychainStorageImpl::KeychainStorageImpl;
  using KeychainStorageImpl::keys;
};

// A query naming exactly one item by service and account, used to read, add or delete items
// without the store.
platform::KeychainDictionary rawItem(const std::string& service, const std::string& account) {
  return {{key::itemClass, std::string(platform::keychainValue::genericPassword)},
          {key::service, service},
          {key::account, account}};
}

// Asks copyMatching for the item's data, giving nullopt on any status but success. On success the
// result must hold a KeychainItem of KeychainData, or std::get throws std::bad_variant_access.
std::optional<platform::KeychainData> rawData(const std::string& service,
                                              const std::string& account) {
  auto query = rawItem(service, account);
  query.insert_or_assign(key::returnData, true);
  std::optional<platform::KeychainResult> result;
  if (platform::Keychain::copyMatching(query, &result) != platform::keychainStatus::success)
    return std::nullopt;
  return std::get<platform::KeychainData>(std::get<platform::KeychainItem>(*result));
}

// Returns the message of an IllegalStateException from one save, or "no failure"; other exception
// types propagate.
std::string messageOfSave(KeychainStorageImpl& store) {
  try {
    store.save("k", "v");
  } catch (const IllegalStateException& failure) {
    return failure.what();
  }
  return "no failure";
}

class KeychainStorageImplTest : public ::testing::Test {
 protected:
  test::TempKeychain keychain;
  InspectableKeychainStorage store{"kestrune"};
};

// The base query has exactly two entries, with the item class iterated first.
TEST_F(KeychainStorageImplTest, BaseQueryStartsWithTheItemClass) {
  const auto& base = store.baseQuery();
  ASSERT_EQ(base.size(), 2u);
  EXPECT_EQ(base.begin()->first, key::itemClass);
  EXPECT_EQ(std::get<std::string>(base.begin()->second), platform::keychainValue::genericPassword);
  EXPECT_EQ(std::get<std::string>(base.at(key::service)), kitService);

  // Built from pairs, the item class still comes first whatever the given order, and a repeated
  // service keeps the last value, "b".
  const KeychainStorageImpl fromPairs(
      {{key::service, std::string("a")},
       {key::itemClass, std::string(platform::keychainValue::genericPassword)},
       {key::service, std::string("b")}});
  std::vector<std::string> order;
  for (const auto& [name, value] : fromPairs.baseQuery()) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{key::itemClass, key::service}));
  EXPECT_EQ(std::get<std::string>(fromPairs.baseQuery().at(key::service)), "b");
}

// An empty keychain answers absent or false, and removing a missing key or clearing nothing does
// not throw.
TEST_F(KeychainStorageImplTest, EmptyStoreAnswersNothingWithoutFailing) {
  EXPECT_TRUE(store.keys().empty());
  EXPECT_EQ(store.getStringValue("k"), std::nullopt);
  EXPECT_FALSE(store.getBooleanValue("k"));
  EXPECT_FALSE(store.hasKey("k"));
  EXPECT_NO_THROW(store.removeValue("k"));
  EXPECT_NO_THROW(store.clear());
}

// The key is the account and the value is the text's UTF-8 bytes. Saving again replaces the item
// rather than adding a second one, and an empty text reads back as "" rather than nullopt.
TEST_F(KeychainStorageImplTest, TextIsOneItemOfUtf8BytesUnderTheKitService) {
  store.save("appDataCookies", "caf\xC3\xA9");
  EXPECT_EQ(rawData(kitService, "appDataCookies"),
            (platform::KeychainData{'c', 'a', 'f', 0xC3, 0xA9}));
  EXPECT_EQ(store.getStringValue("appDataCookies"), "caf\xC3\xA9");
  EXPECT_TRUE(store.hasKey("appDataCookies"));

  store.save("appDataCookies", "second");
  EXPECT_EQ(store.getStringValue("appDataCookies"), "second");
  EXPECT_EQ(store.keys(), std::vector<std::string>{"appDataCookies"});

  store.save("empty", "");
  EXPECT_EQ(store.getStringValue("empty"), "");
}

// Items added outside the store are still read. Data ending in a cut-off UTF-8 sequence ('a',
// 0xC3) reads as nullopt, although hasKey still finds the item.
TEST_F(KeychainStorageImplTest, ReadsItemsWrittenOutsideTheStore) {
  auto item = rawItem(kitService, "uuid");
  item.insert_or_assign(key::valueData, platform::KeychainData{'[', ']'});
  ASSERT_EQ(platform::Keychain::add(item), platform::keychainStatus::success);
  auto invalid = rawItem(kitService, "bad");
  invalid.insert_or_assign(key::valueData, platform::KeychainData{'a', 0xC3});
  ASSERT_EQ(platform::Keychain::add(invalid), platform::keychainStatus::success);

  EXPECT_EQ(store.getStringValue("uuid"), "[]");
  EXPECT_EQ(store.getStringValue("bad"), std::nullopt);
  EXPECT_TRUE(store.hasKey("bad"));
}

// The lone 0xFF byte is replaced by the three bytes of U+FFFD on save.
TEST_F(KeychainStorageImplTest, InvalidUtf8IsStoredWithReplacementCharacters) {
  store.save("k",
             "a\xFF"
             "b");
  EXPECT_EQ(store.getStringValue("k"),
            "a\xEF\xBF\xBD"
            "b");
}

// A flag and a text under one key overwrite each other. Reading a flag as text gives nullopt and
// reading text as a flag gives false; even the text "true" stays text.
TEST_F(KeychainStorageImplTest, FlagsAndTextsReplaceEachOther) {
  store.save("flag", true);
  EXPECT_TRUE(store.getBooleanValue("flag"));
  EXPECT_EQ(store.getStringValue("flag"), std::nullopt);
  store.save("flag", false);
  EXPECT_FALSE(store.getBooleanValue("flag"));
  EXPECT_TRUE(store.hasKey("flag"));

  store.save("flag", true);
  store.save("flag", "text");
  EXPECT_EQ(store.getStringValue("flag"), "text");
  EXPECT_FALSE(store.getBooleanValue("flag"));

  store.save("literal", "true");
  EXPECT_EQ(store.getStringValue("literal"), "true");
}

// keys lists the accounts in the order a, b, c, and removing a missing key is not an error.
TEST_F(KeychainStorageImplTest, RemoveAndClear) {
  store.save("a", "1");
  store.save("b", "2");
  store.save("c", true);
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"a", "b", "c"}));
  store.removeValue("a");
  EXPECT_NO_THROW(store.removeValue("a"));
  EXPECT_FALSE(store.hasKey("a"));
  EXPECT_EQ(store.getStringValue("a"), std::nullopt);
  store.clear();
  EXPECT_TRUE(store.keys().empty());
  EXPECT_FALSE(store.hasKey("c"));
}

// A store named "other" uses its own service, so keys, reads and clear never cross between the two
// stores.
TEST_F(KeychainStorageImplTest, StoresWithDifferentNamesSeeDisjointItems) {
  InspectableKeychainStorage other("other");
  store.save("k", "kit");
  other.save("k", "other");
  other.save("only", "x");
  EXPECT_EQ(store.getStringValue("k"), "kit");
  EXPECT_EQ(other.getStringValue("k"), "other");
  EXPECT_FALSE(store.hasKey("only"));
  EXPECT_EQ(store.keys(), std::vector<std::string>{"k"});

  other.clear();
  EXPECT_TRUE(other.keys().empty());
  EXPECT_EQ(store.getStringValue("k"), "kit");
}

// checkKeychainStatus accepts 0 and any status in the allowed list. Any other status throws
// "Keychain error <status>: <text>", with "Unknown error" when no text is known, positive codes
// included.
TEST_F(KeychainStorageImplTest, StatusCheckMessages) {
  EXPECT_NO_THROW(InspectableKeychainStorage::checkKeychainStatus(0, {}));
  EXPECT_NO_THROW(InspectableKeychainStorage::checkKeychainStatus(-25300, {-25300}));
  const std::pair<platform::KeychainStatus, std::string> cases[] = {
      {-25299, "Keychain error -25299: The item already exists in the keychain."},
      {-25300, "Keychain error -25300: The item could not be found in the keychain."},
      {-12345, "Keychain error -12345: Unknown error"},
      {7, "Keychain error 7: Unknown error"},
  };
  for (const auto& [status, message] : cases) {
    try {
      InspectableKeychainStorage::checkKeychainStatus(status, {-1});
      ADD_FAILURE() << status;
    } catch (const IllegalStateException& failure) {
      EXPECT_EQ(std::string(failure.what()), message);
    }
  }
}

// An 8192-byte file of 'x' in the database's place makes every writing or reading operation throw,
// except hasKey.
TEST_F(KeychainStorageImplTest, FileThatIsNotADatabaseGivesAKeychainError) {
  ASSERT_EQ(::mkdir(keychain.directory().c_str(), 0700), 0);
  std::ofstream(keychain.databasePath()) << std::string(8192, 'x');
  EXPECT_EQ(messageOfSave(store),
            "Keychain error -25316: The keychain database is damaged or is not a keychain "
            "database.");
  EXPECT_THROW(store.getStringValue("k"), IllegalStateException);
  EXPECT_THROW(store.removeValue("k"), IllegalStateException);
  EXPECT_THROW(store.clear(), IllegalStateException);
  EXPECT_TRUE(store.hasKey("k"));  // the lookup reports no failure of its own
  // The file is left as it was: nothing stored is overwritten.
  std::ifstream file(keychain.databasePath());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), std::string(8192, 'x'));
}

// "plain" is a regular file, so "plain/sub" cannot become a keychain directory, and the save
// reports that the database could not be opened.
TEST_F(KeychainStorageImplTest, UnopenableKeychainGivesAKeychainError) {
  ASSERT_EQ(::mkdir(keychain.directory().c_str(), 0700), 0);
  std::ofstream(keychain.directory() + "/plain") << "x";
  platform::setKeychainDirectory(keychain.directory() + "/plain/sub");
  EXPECT_EQ(messageOfSave(store),
            "Keychain error -25291: The keychain database could not be opened.");
}

// A key with a 0xFF byte and its U+FFFD form name the same item; keys reports the replacement
// form, and either spelling reads, overwrites or removes it.
TEST_F(KeychainStorageImplTest, KeysWithInvalidUtf8AreTheirReplacementForm) {
  const std::string raw = "key\xFF";
  const std::string replaced = "key\xEF\xBF\xBD";
  store.save(raw, "v");
  EXPECT_EQ(store.getStringValue(replaced), "v");
  EXPECT_EQ(store.getStringValue(raw), "v");
  EXPECT_TRUE(store.hasKey(replaced));
  EXPECT_EQ(store.keys(), std::vector<std::string>{replaced});
  store.save(replaced, "w");
  EXPECT_EQ(store.getStringValue(raw), "w");
  store.removeValue(raw);
  EXPECT_FALSE(store.hasKey(replaced));
}

// Runs only as the second process of the tests below.
TEST(KeychainStorageChild, Role) {
  // Both variables are set only by spawnSelf in the tests below, so an ordinary run skips this
  // test and passes.
  const char* directory = std::getenv("KESTRUNE_TEST_KEYCHAIN");
  const char* role = std::getenv("KESTRUNE_TEST_ROLE");
  if (!directory || !role) GTEST_SKIP() << "started only by the multi-process tests";
  // Points this process at the parent's temporary keychain.
  platform::setKeychainDirectory(directory);
  KeychainStorageImpl store("kestrune");
  const std::string name = role;
  // The reader checks the parent's value, then leaves one for the parent to read.
  if (name == "reader") {
    EXPECT_EQ(store.getStringValue("appDataCookies"), "saved by the first process");
    store.save("fromChild", "saved by the second process");
  } else if (name == "saver") {
    // Saves one key at least 500 times, and on until the other process says it has deleted the
    // key often enough, so that the saves provably meet the deletes.
    int saves = 0;
    // Keeps saving while fewer than 500 saves were made, or while "deletedOften" is absent, a key
    // the parent writes after its 100th successful delete. The final count goes under "saverDone".
    for (; saves < 500 || !store.hasKey("deletedOften"); ++saves) {
      store.save("shared", std::to_string(saves));
    }
    store.save("saverDone", std::to_string(saves));
  } else {
    // Roles p1 to p3 each write 30 keys of their own and overwrite "shared" between them.
    for (int i = 0; i < 30; ++i) {
      store.save(name + "-" + std::to_string(i), std::to_string(i));
      store.save("shared", name);
    }
  }
}

// An exit status of 0 means the child's expectations held, including reading the value saved here.
TEST_F(KeychainStorageImplTest, ALaterProcessReadsWhatThisOneSaved) {
  store.save("appDataCookies", "saved by the first process");
  const auto child = test::spawnSelf(
      "KeychainStorageChild.Role",
      {"KESTRUNE_TEST_KEYCHAIN=" + keychain.directory(), "KESTRUNE_TEST_ROLE=reader"});
  ASSERT_EQ(test::waitForExit(child, std::chrono::minutes(2)), 0);
  EXPECT_EQ(store.getStringValue("fromChild"), "saved by the second process");
}

// Four writers (this process as p0 and three children) each write 30 keys, and "shared" makes 4 ×
// 30 + 1 = 121. Any lost write would fail a read or the count.
TEST_F(KeychainStorageImplTest, SeveralProcessesSaveAtOnce) {
  store.save("shared", "parent");
  std::vector<pid_t> children;
  for (const std::string role : {"p1", "p2", "p3"}) {
    children.push_back(test::spawnSelf(
        "KeychainStorageChild.Role",
        {"KESTRUNE_TEST_KEYCHAIN=" + keychain.directory(), "KESTRUNE_TEST_ROLE=" + role}));
  }
  for (int i = 0; i < 30; ++i) store.save("p0-" + std::to_string(i), std::to_string(i));
  for (const auto child : children) EXPECT_EQ(test::waitForExit(child, std::chrono::minutes(2)), 0);
  for (const std::string role : {"p0", "p1", "p2", "p3"}) {
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(store.getStringValue(role + "-" + std::to_string(i)), std::to_string(i));
    }
  }
  EXPECT_EQ(store.keys().size(), 4u * 30u + 1u);
}

// Every save of "shared" in the child must succeed, even though this process deletes that item
// again and again.
TEST_F(KeychainStorageImplTest, SavesSucceedWhileAnotherProcessDeletesTheItem) {
  const auto child = test::spawnSelf(
      "KeychainStorageChild.Role",
      {"KESTRUNE_TEST_KEYCHAIN=" + keychain.directory(), "KESTRUNE_TEST_ROLE=saver"});
  // This process deletes the saved item over and over until the saver has finished.
  const auto hangDetector = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int deleted = 0;
  int status = 0;
  // WNOHANG polls without blocking, so deletes continue until the child has exited.
  while (::waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > hangDetector) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the saving process did not finish";
    }
    // && counts only successful deletes. The 100th one writes "deletedOften", which ends the
    // saver's loop after at least 500 saves.
    if (platform::Keychain::remove(rawItem(kitService, "shared")) ==
            platform::keychainStatus::success &&
        ++deleted == 100) {
      store.save("deletedOften", "yes");
    }
  }
  // A child that exited normally with status 0 hit no failed save or expectation, and "saverDone"
  // proves it got past its loop.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a save failed in the saving process";
  EXPECT_TRUE(store.hasKey("saverDone"));
  EXPECT_GE(deleted, 100);
}

}  // namespace
}  // namespace kestrune
