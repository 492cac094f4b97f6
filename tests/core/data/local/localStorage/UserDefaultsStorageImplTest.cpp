/*
 * Tests a key-value store that keeps string and boolean values for a named suite in a JSON file
 * under the temporary keychain's defaults folder. The fixture can write that file directly, so a
 * test can change it before or after the store's first use. Tests build several stores on one
 * suite name to show three things: values outlive an instance, the file is read once at the first
 * operation, and bad input is handled either with replacement characters or by throwing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/data/local/localStorage/userDefaultsStorage/UserDefaultsStorageImpl.h"
#include "core/utils/exception/IllegalStateException.h"
#include "support/TempKeychain.h"

namespace kestrune {
namespace {

class UserDefaultsStorageImplTest : public ::testing::Test {
 protected:
  // Creates the directory and its defaults folder before writing, ignoring mkdir results, so it
  // can be called again to overwrite the file.
  void writeSuite(const std::string& json) {
    ::mkdir(keychain.directory().c_str(), 0700);
    ::mkdir((keychain.directory() + "/defaults").c_str(), 0700);
    std::ofstream(suitePath()) << json;
  }
  std::string suitePath() const {
    // Stores built with the suite name "kestrune" read this path, as the single-open test shows by
    // writing here.
    return keychain.directory() + "/defaults/kestrune_user_defaults.json";
  }

  test::TempKeychain keychain;
};

TEST_F(UserDefaultsStorageImplTest, EmptySuiteAnswersNothing) {
  UserDefaultsStorageImpl store("kestrune");
  EXPECT_EQ(store.getStringValue("k"), std::nullopt);
  EXPECT_FALSE(store.getBooleanValue("k"));
  EXPECT_FALSE(store.hasKey("k"));
  EXPECT_NO_THROW(store.removeValue("k"));
  EXPECT_NO_THROW(store.clear());
}

TEST_F(UserDefaultsStorageImplTest, SavedValuesPersistInTheSuite) {
  {
    UserDefaultsStorageImpl store("kestrune");
    store.save("text", "value");
    store.save("flag", true);
    store.save("gone", "x");
    store.removeValue("gone");
    // Values keep their type: a boolean key reads as no string, and a string key reads as false.
    EXPECT_EQ(store.getStringValue("flag"), std::nullopt);
    EXPECT_FALSE(store.getBooleanValue("text"));
  }
  UserDefaultsStorageImpl later("kestrune");
  EXPECT_EQ(later.getStringValue("text"), "value");
  EXPECT_TRUE(later.getBooleanValue("flag"));
  EXPECT_FALSE(later.hasKey("gone"));
  later.clear();
  EXPECT_FALSE(later.hasKey("text"));
  // A fresh store on the same suite sees the clear, so clear reaches the file and not only this
  // instance.
  EXPECT_FALSE(UserDefaultsStorageImpl("kestrune").hasKey("flag"));
}

TEST_F(UserDefaultsStorageImplTest, SuiteIsOpenedAtTheFirstOperationOnlyOnce) {
  writeSuite(R"({"k":"before"})");
  UserDefaultsStorageImpl store("kestrune");
  // The file is rewritten after construction and the store reads this version, so constructing
  // does not open the suite.
  writeSuite(R"({"k":"at first use"})");
  EXPECT_EQ(store.getStringValue("k"), "at first use");
  writeSuite(R"({"k":"later"})");
  // Once opened, the store keeps what it read and does not read the file again.
  EXPECT_EQ(store.getStringValue("k"), "at first use");
}

TEST_F(UserDefaultsStorageImplTest, InvalidUtf8TextIsWrittenWithReplacementCharacters) {
  {
    UserDefaultsStorageImpl store("kestrune");
    EXPECT_NO_THROW(store.save("bad",
                               "a\xFF"
                               "b"));
    // A bad text saved earlier must not keep later saves from reaching the file.
    EXPECT_NO_THROW(store.save("later", "x"));
  }
  UserDefaultsStorageImpl reopened("kestrune");
  EXPECT_EQ(reopened.getStringValue("bad"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(reopened.getStringValue("later"), "x");
}

TEST_F(UserDefaultsStorageImplTest, RefusedSuiteNameFailsTheOperation) {
  UserDefaultsStorageImpl store("../elsewhere");
  // The name is only checked when the first operation opens the suite, so the constructor itself
  // does not throw.
  EXPECT_THROW(store.getStringValue("k"), IllegalStateException);
}

}  // namespace
}  // namespace kestrune
