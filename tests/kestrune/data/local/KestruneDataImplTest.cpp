/*
 * Tests KestruneDataImpl over an in-memory storage. Users are kept as a JSON array under "uuid",
 * permissions as a compact JSON object under "CDP_PERMISSIONS", and the umid as raw text under
 * "cdpUmid". Getters read and decode on every call, and missing keys read as empty or nullopt.
 * Decode errors throw SerializationException and leave the stored text untouched, while storage
 * errors pass through as IllegalStateException.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/utils/exception/IllegalStateException.h"
#include "core/utils/json/SerializationException.h"
#include "kestrune/data/local/KestruneDataImpl.h"
#include "support/MemoryStorage.h"

namespace kestrune {
namespace {

using Users = std::vector<KRUser>;
using Flags = OrderedMap<std::string, bool>;

class KestruneDataImplTest : public ::testing::Test {
 protected:
  std::shared_ptr<test::MemoryStorage> storage = std::make_shared<test::MemoryStorage>();
  // Declared after storage, so it is built from an existing storage.
  KestruneDataImpl data{storage};
};

TEST_F(KestruneDataImplTest, NothingStoredReadsAsEmpty) {
  EXPECT_TRUE(data.getPermissions().empty());
  EXPECT_TRUE(data.getUserIdentifiers().empty());
  EXPECT_EQ(data.getUserIdentifierByKey("email"), std::nullopt);
  EXPECT_EQ(data.getUmid(), std::nullopt);
}

TEST_F(KestruneDataImplTest, UsersAreReplacedAsAWholeInOrderWithDuplicates) {
  data.saveUser({});
  // An empty list is stored as "[]" rather than removed.
  EXPECT_EQ(storage->texts["uuid"], "[]");
  EXPECT_TRUE(data.getUserIdentifiers().empty());

  data.saveUser({KRUser("email", "a"), KRUser("phone", "b")});
  // Each save replaces the whole list, keeping order and duplicates.
  data.saveUser({KRUser("phone", "2"), KRUser("email", "1"), KRUser("phone", "2")});
  EXPECT_EQ(storage->texts["uuid"],
            R"([{"userIdType":"phone","userId":"2"},{"userIdType":"email","userId":"1"},)"
            R"({"userIdType":"phone","userId":"2"}])");
  EXPECT_EQ(data.getUserIdentifiers(),
            (Users{KRUser("phone", "2"), KRUser("email", "1"), KRUser("phone", "2")}));

  data.removeUserIdentifiers();
  EXPECT_FALSE(storage->hasKey("uuid"));
}

TEST_F(KestruneDataImplTest, UserByKeyIsTheFirstOfExactlyThatType) {
  // Extra members and a different member order still decode.
  storage->texts["uuid"] =
      R"([{"userIdType":"email","userId":"1","extra":{"a":[]}},{"userIdType":"Email","userId":"2"},)"
      R"({"userId":"3","userIdType":"email"}])";
  // Type matching is case-sensitive and the first match wins, so "email" gives "1", never "3".
  EXPECT_EQ(data.getUserIdentifierByKey("email"), KRUser("email", "1"));
  EXPECT_EQ(data.getUserIdentifierByKey("Email"), KRUser("Email", "2"));
  EXPECT_EQ(data.getUserIdentifierByKey("EMAIL"), std::nullopt);
  EXPECT_EQ(data.getUserIdentifiers().size(), 3U);
}

TEST_F(KestruneDataImplTest, PermissionsAreCompactAndKeepTheirOrder) {
  data.savePermissions(Flags{{"z", true}, {"a", false}, {"m", true}});
  EXPECT_EQ(storage->texts["CDP_PERMISSIONS"], R"({"z":true,"a":false,"m":true})");
  const auto read = data.getPermissions();
  // nth follows insertion order, so the keys read z, a, m, not sorted order.
  EXPECT_EQ(std::vector<std::string>({read.nth(0)->first, read.nth(1)->first, read.nth(2)->first}),
            (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_FALSE(read.at("a"));

  // A new save replaces the whole object rather than merging into it.
  data.savePermissions(Flags{{"b", false}});
  EXPECT_EQ(storage->texts["CDP_PERMISSIONS"], R"({"b":false})");
}

TEST_F(KestruneDataImplTest, UmidIsPlainText) {
  // The umid is stored verbatim; its quotes are not treated as JSON.
  data.saveUmid(R"("u1")");
  EXPECT_EQ(storage->texts["cdpUmid"], R"("u1")");
  EXPECT_EQ(data.getUmid(), R"("u1")");
}

TEST_F(KestruneDataImplTest, ClearRemovesExactlyTheThreeKeysInOrder) {
  // Another key in the same storage must survive clear.
  storage->texts["appDataCookies"] = R"({"dataCookies":[]})";
  data.saveUser({KRUser("email", "a")});
  data.saveUmid("u");
  data.savePermissions(Flags{{"a", true}});
  data.clear();
  EXPECT_EQ(storage->removed, (std::vector<std::string>{"uuid", "cdpUmid", "CDP_PERMISSIONS"}));
  EXPECT_EQ(storage->texts,
            (std::map<std::string, std::string>{{"appDataCookies", R"({"dataCookies":[]})"}}));
}

TEST_F(KestruneDataImplTest, ClearStopsAtTheFirstStoreFailure) {
  data.saveUser({KRUser("email", "a")});
  data.saveUmid("u");
  data.savePermissions(Flags{{"a", true}});
  // Removing the umid fails, so clear throws after removing the users and never reaches the
  // permissions.
  storage->failingRemovals.insert("cdpUmid");
  EXPECT_THROW(data.clear(), IllegalStateException);
  EXPECT_EQ(storage->removed, std::vector<std::string>{"uuid"});
  EXPECT_EQ(data.getUmid(), "u");
  EXPECT_EQ(data.getPermissions().size(), 1U);
}

// A stored text that does not decode fails only its own getter and is left as it was.
TEST_F(KestruneDataImplTest, UndecodableStoredTextFailsItsGetterAndStays) {
  struct Case {
    std::string key;
    std::string text;
  };
  // Cases: a missing or non-string userId, an object instead of an array, truncated text and null
  // for users; a non-bool value, an array, a null value and empty text for permissions.
  const std::vector<Case> cases{
      {"uuid", R"([{"userIdType":"email"}])"},
      {"uuid", R"([{"userIdType":"email","userId":7}])"},
      {"uuid", R"({"userIdType":"email","userId":"a"})"},
      {"uuid", "["},
      {"uuid", "null"},
      {"CDP_PERMISSIONS", R"({"a":"yes"})"},
      {"CDP_PERMISSIONS", R"([true])"},
      {"CDP_PERMISSIONS", R"({"a":null})"},
      {"CDP_PERMISSIONS", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.key + " " + row.text);
    // All three keys are reset for each row, so only the row's key holds a bad text.
    storage->texts = {{"uuid", R"([{"userIdType":"t","userId":"i"}])"},
                      {"CDP_PERMISSIONS", R"({"p":true})"},
                      {"cdpUmid", "u"}};
    storage->texts[row.key] = row.text;
    if (row.key == "uuid") {
      EXPECT_THROW(data.getUserIdentifiers(), SerializationException);
      EXPECT_THROW(data.getUserIdentifierByKey("email"), SerializationException);
      // A bad users text does not affect the other getters.
      EXPECT_EQ(data.getPermissions().size(), 1U);
    } else {
      EXPECT_THROW(data.getPermissions(), SerializationException);
      EXPECT_EQ(data.getUserIdentifiers(), Users{KRUser("t", "i")});
    }
    EXPECT_EQ(data.getUmid(), "u");
    EXPECT_EQ(storage->texts[row.key], row.text);
  }
}

TEST_F(KestruneDataImplTest, StoreFailuresPassThroughUnchanged) {
  // A read failure on users and a save failure on permissions both surface as
  // IllegalStateException.
  storage->failingReads.insert("uuid");
  storage->failingSaves.insert("CDP_PERMISSIONS");
  EXPECT_THROW(data.getUserIdentifiers(), IllegalStateException);
  EXPECT_THROW(data.savePermissions(Flags{{"a", true}}), IllegalStateException);
}

}  // namespace
}  // namespace kestrune
