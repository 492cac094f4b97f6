#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "core/data/local/cookies/CookieParseException.h"
#include "core/data/local/cookies/CookiesImpl.h"
#include "core/data/local/localStorage/keychainStorage/KeychainStorageImpl.h"
#include "core/utils/exception/IllegalStateException.h"
#include "support/TempKeychain.h"

namespace kestrune {
namespace {

class CookiesImplTest : public ::testing::Test {
 protected:
  test::TempKeychain keychain;
  std::shared_ptr<LocalStorage> storage = std::make_shared<KeychainStorageImpl>("kestrune");
  CookiesImpl cookies{storage};
};

TEST_F(CookiesImplTest, EmptyStoreHasNoCookies) {
  EXPECT_TRUE(cookies.getAllCookies().empty());
  EXPECT_EQ(cookies.getAllCookiesAsString(), "");
  EXPECT_EQ(cookies.getUmDid(), std::nullopt);
  EXPECT_EQ(cookies.getKestruneId(), std::nullopt);
  EXPECT_EQ(cookies.getCookie("a"), std::nullopt);
}

TEST_F(CookiesImplTest, SavesAsOneJsonTextUnderTheCookieKey) {
  cookies.saveCookie("umdid=abc; Path=/; Expires=Wed, 21 Oct 2026 07:28:00 GMT");
  cookies.saveCookie("kestruneId=k1; HttpOnly");
  EXPECT_EQ(storage->getStringValue("appDataCookies"),
            R"({"dataCookies":[{"key":"umdid","value":"abc","expiresIn":"Wed, 21 Oct 2026 )"
            R"(07:28:00 GMT"},{"key":"kestruneId","value":"k1"}]})");
  EXPECT_EQ(cookies.getUmDid(), "abc");
  EXPECT_EQ(cookies.getKestruneId(), "k1");
  EXPECT_EQ(cookies.getCookie("kestruneId"), Cookie("kestruneId", "k1"));
}

TEST_F(CookiesImplTest, SameNameUpdatesInPlaceAndKeepsTheFirstExpiry) {
  cookies.saveCookie("umdid=abc; Expires=Wed, 21 Oct 2026 07:28:00 GMT");
  cookies.saveCookie("umdid=xyz");
  EXPECT_EQ(cookies.getAllCookies(),
            std::vector<Cookie>{Cookie("umdid", "xyz", "Wed, 21 Oct 2026 07:28:00 GMT")});

  cookies.saveCookie("a=1");
  cookies.saveCookie("b=2");
  EXPECT_EQ(cookies.getAllCookiesAsString(), "umdid=xyz;a=1;b=2");
  cookies.saveCookie("a=3; Expires=later");
  EXPECT_EQ(cookies.getAllCookiesAsString(), "umdid=xyz;a=3;b=2");
  EXPECT_EQ(cookies.getCookie("a"), Cookie("a", "3"));
}

TEST_F(CookiesImplTest, NamesAreCaseSensitive) {
  cookies.saveCookie("Umdid=1");
  EXPECT_EQ(cookies.getUmDid(), std::nullopt);
  cookies.saveCookie("umdid=2");
  EXPECT_EQ(cookies.getAllCookiesAsString(), "Umdid=1;umdid=2");
  EXPECT_EQ(cookies.getUmDid(), "2");
}

TEST_F(CookiesImplTest, RefusedValueLeavesTheListAsItWas) {
  cookies.saveCookie("a=1");
  const auto before = storage->getStringValue("appDataCookies");
  EXPECT_THROW(cookies.saveCookie("no equals sign"), CookieNameMissingException);
  EXPECT_THROW(cookies.saveCookie("abc; Path=/"), CookieValueMissingException);
  EXPECT_EQ(storage->getStringValue("appDataCookies"), before);
}

TEST_F(CookiesImplTest, ClearRemovesTheListAndTheOldKeys) {
  EXPECT_NO_THROW(cookies.clearCookies());
  cookies.saveCookie("umdid=1");
  storage->save("umdid", "old");
  storage->save("umid", "old");
  storage->save("cdpUmid", "kept");
  cookies.clearCookies();
  EXPECT_TRUE(cookies.getAllCookies().empty());
  EXPECT_FALSE(storage->hasKey("appDataCookies"));
  EXPECT_FALSE(storage->hasKey("umdid"));
  EXPECT_FALSE(storage->hasKey("umid"));
  EXPECT_EQ(storage->getStringValue("cdpUmid"), "kept");
}

TEST_F(CookiesImplTest, UnknownMembersAreReadAsAbsentAndDroppedOnTheNextSave) {
  storage->save("appDataCookies",
                R"({"version":2,"dataCookies":[{"key":"a","value":"1","domain":"d"}]})");
  EXPECT_EQ(cookies.getAllCookies(), std::vector<Cookie>{Cookie("a", "1")});
  cookies.saveCookie("b=2");
  EXPECT_EQ(storage->getStringValue("appDataCookies"),
            R"({"dataCookies":[{"key":"a","value":"1"},{"key":"b","value":"2"}]})");
}

TEST_F(CookiesImplTest, UndecodableTextFailsUntilCleared) {
  storage->save("appDataCookies", "{not json");
  EXPECT_ANY_THROW(cookies.getAllCookies());
  EXPECT_ANY_THROW(cookies.getUmDid());
  EXPECT_ANY_THROW(cookies.saveCookie("a=1"));
  EXPECT_EQ(storage->getStringValue("appDataCookies"), "{not json");
  cookies.clearCookies();
  cookies.saveCookie("a=1");
  EXPECT_EQ(cookies.getAllCookiesAsString(), "a=1");
}

TEST_F(CookiesImplTest, KeychainFailurePassesThrough) {
  ASSERT_EQ(::mkdir(keychain.directory().c_str(), 0700), 0);
  std::ofstream(keychain.databasePath()) << std::string(8192, 'x');
  try {
    cookies.saveCookie("a=1");
    FAIL();
  } catch (const IllegalStateException& failure) {
    EXPECT_EQ(std::string(failure.what()).rfind("Keychain error -25316: ", 0), 0u);
  }
  EXPECT_THROW(cookies.getAllCookiesAsString(), IllegalStateException);
}

TEST_F(CookiesImplTest, ConcurrentSavesKeepEveryCookie) {
  constexpr int threads = 6;
  constexpr int perThread = 6;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([this, t] {
      try {
        for (int i = 0; i < perThread; ++i) {
          cookies.saveCookie("c" + std::to_string(t) + "_" + std::to_string(i) + "=v; Path=/");
          cookies.saveCookie("shared=" + std::to_string(t));
          cookies.getAllCookiesAsString();
        }
      } catch (const std::exception& failure) {
        ADD_FAILURE() << failure.what();
      }
    });
  }
  for (auto& worker : workers) worker.join();
  std::set<std::string> names;
  for (const auto& cookie : cookies.getAllCookies()) names.insert(cookie.key());
  EXPECT_EQ(names.size(), std::size_t{threads * perThread + 1});
  EXPECT_EQ(cookies.getAllCookies().size(), names.size());
}

}  // namespace
}  // namespace kestrune
