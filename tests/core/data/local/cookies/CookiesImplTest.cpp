/*
 * Exercises CookiesImpl on a keychain-backed LocalStorage held in a temporary keychain. It covers
 * parsing cookie header text, the JSON text stored under "appDataCookies", the list and size
 * limits, refused input, clearing, and several stores, threads or a forked child sharing one
 * stored text. Tests that assert on logging read LinesLogger's lines after the calls under test,
 * and assertions often compare the raw stored text to prove a refused or failed save wrote
 * nothing. The fork test swaps in StoppingStorage so it can park a saving thread while it is
 * inside the store's lock.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "core/data/local/cookies/CookieParseException.h"
#include "core/data/local/cookies/CookiesImpl.h"
#include "core/data/local/localStorage/keychainStorage/KeychainStorageImpl.h"
#include "core/utils/exception/IllegalStateException.h"
#include "core/utils/logger/Logger.h"
#include "support/MemoryStorage.h"
#include "support/Sanitizers.h"
#include "support/SelfProcess.h"
#include "support/TempKeychain.h"

namespace kestrune {
namespace {

// Keeps every logged message, with the tag glued in front when given, so tests can count refusals
// and search their text.
class LinesLogger : public Logger {
 public:
  void log(const std::string& message) override { lines.push_back(message); }
  void log(const std::string& tag, const std::string& message) override {
    lines.push_back(tag + message);
  }
  void prettyPrint(const std::string& text) override { lines.push_back(text); }
  // Filled in call order and not guarded by any lock, so tests read it only after the logging
  // calls have returned.
  std::vector<std::string> lines;
};

class CookiesImplTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the temporary keychain exists before the storage
  // and store below it, and outlives them on teardown.
  test::TempKeychain keychain;
  std::shared_ptr<LocalStorage> storage = std::make_shared<KeychainStorageImpl>("kestrune");
  std::shared_ptr<LinesLogger> logger = std::make_shared<LinesLogger>();
  // Shares the storage pointer with the test, which reads and writes the raw stored text through
  // it.
  CookiesImpl cookies{storage, logger};
};

// Nothing stored yet: every getter answers empty or nullopt instead of throwing.
TEST_F(CookiesImplTest, EmptyStoreHasNoCookies) {
  EXPECT_TRUE(cookies.getAllCookies().empty());
  EXPECT_EQ(cookies.getAllCookiesAsString(), "");
  EXPECT_EQ(cookies.getUmDid(), std::nullopt);
  EXPECT_EQ(cookies.getKestruneId(), std::nullopt);
  EXPECT_EQ(cookies.getCookie("a"), std::nullopt);
}

// Only the name, the value and an Expires attribute (as expiresIn) are kept; Path and HttpOnly
// vanish, and entries appear in the order first saved.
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

// A repeated name replaces the value at its first position and keeps the expiry of the first save.
// "a" had none, so "a=3; Expires=later" still reads back as Cookie("a", "3").
TEST_F(CookiesImplTest, SameNameUpdatesInPlaceAndKeepsTheFirstExpiry) {
  cookies.saveCookie("umdid=abc; Expires=Wed, 21 Oct 2026 07:28:00 GMT");
  cookies.saveCookie("umdid=xyz");
  EXPECT_EQ(cookies.getAllCookies(),
            std::vector<Cookie>{Cookie("umdid", "xyz", "Wed, 21 Oct 2026 07:28:00 GMT")});

  cookies.saveCookie("a=1");
  cookies.saveCookie("b=2");
  // Pairs are joined with ';' and no space, in list order.
  EXPECT_EQ(cookies.getAllCookiesAsString(), "umdid=xyz;a=1;b=2");
  cookies.saveCookie("a=3; Expires=later");
  EXPECT_EQ(cookies.getAllCookiesAsString(), "umdid=xyz;a=3;b=2");
  EXPECT_EQ(cookies.getCookie("a"), Cookie("a", "3"));
}

// "Umdid" is a different cookie, so the umdid getter ignores it and "umdid" is appended as a
// second entry.
TEST_F(CookiesImplTest, NamesAreCaseSensitive) {
  cookies.saveCookie("Umdid=1");
  EXPECT_EQ(cookies.getUmDid(), std::nullopt);
  cookies.saveCookie("umdid=2");
  EXPECT_EQ(cookies.getAllCookiesAsString(), "Umdid=1;umdid=2");
  EXPECT_EQ(cookies.getUmDid(), "2");
}

// Each malformed header throws its own exception type before anything is written, so the stored
// text stays byte-for-byte equal.
TEST_F(CookiesImplTest, RefusedValueLeavesTheListAsItWas) {
  cookies.saveCookie("a=1");
  const auto before = storage->getStringValue("appDataCookies");
  EXPECT_THROW(cookies.saveCookie("no equals sign"), CookieNameMissingException);
  EXPECT_THROW(cookies.saveCookie("abc; Path=/"), CookieValueMissingException);
  EXPECT_THROW(cookies.saveCookie("umdid=abc\rdef; Path=/"), CookieControlCharacterException);
  EXPECT_EQ(storage->getStringValue("appDataCookies"), before);
  EXPECT_EQ(cookies.getAllCookiesAsString(), "a=1");
}

// The store keeps invalid UTF-8 as U+FFFD; a later save of that name must find it again.
TEST_F(CookiesImplTest, NameWithInvalidUtf8IsUpdatedInPlace) {
  // Both "a\xFF" saves and the literal U+FFFD name resolve to one entry, because names are
  // compared in their stored form.
  cookies.saveCookie("a\xFF=1");
  cookies.saveCookie("a\xFF=2");
  cookies.saveCookie("a\xEF\xBF\xBD=3");
  EXPECT_EQ(cookies.getAllCookiesAsString(), "a\xEF\xBF\xBD=3");
}

// Fills the list with kMaximumCookies entries of 40-byte values, none of which logs anything.
TEST_F(CookiesImplTest, FullListRefusesNewNamesButTakesUmdidAndUpdates) {
  std::string header;
  for (std::size_t i = 0; i < CookiesImpl::kMaximumCookies; ++i) {
    cookies.saveCookie("c" + std::to_string(i) + "=" + std::string(40, 'v'));
    // Builds the expected header text with ';' before every entry but the first.
    header += (i ? ";c" : "c") + std::to_string(i) + "=" + std::string(40, 'v');
  }
  ASSERT_EQ(cookies.getAllCookiesAsString(), header);
  EXPECT_TRUE(logger->lines.empty());

  const auto full = storage->getStringValue("appDataCookies");
  // A new name on a full list is dropped without throwing: one log line, no write.
  EXPECT_NO_THROW(cookies.saveCookie("new=1; Path=/"));
  EXPECT_EQ(storage->getStringValue("appDataCookies"), full);
  ASSERT_EQ(logger->lines.size(), 1U);
  EXPECT_NE(logger->lines[0].find("\"new\" not stored"), std::string::npos) << logger->lines[0];

  // Existing names still update and "umdid" is accepted past the limit, while "other" is refused
  // and logs the second line.
  cookies.saveCookie("c7=changed");
  cookies.saveCookie("umdid=d1");
  cookies.saveCookie("umdid=d2");
  cookies.saveCookie("other=1");
  // Swaps the 40 'v' characters after "c7=" for "changed"; umdid then follows as one entry beyond
  // kMaximumCookies.
  header.replace(header.find("c7=") + 3, 40, "changed");
  EXPECT_EQ(cookies.getAllCookiesAsString(), header + ";umdid=d2");
  EXPECT_EQ(cookies.getUmDid(), "d2");
  EXPECT_EQ(logger->lines.size(), 2U);
}

// Name and value count together; the attributes do not. A stored name keeps its value, and
// "umdid" is bounded like any other name.
TEST_F(CookiesImplTest, OverLongCookieIsNotStored) {
  // Name "k" (1 byte) plus size - 1 value bytes is exactly size, and it is accepted even though
  // the attributes add over 100 more bytes.
  const auto size = CookiesImpl::kMaximumCookieSize;
  const std::string longest = "k=" + std::string(size - 1, 'x');
  cookies.saveCookie(longest + "; Path=/; Expires=" + std::string(100, 'e'));
  EXPECT_EQ(cookies.getAllCookiesAsString(), longest);

  const auto before = storage->getStringValue("appDataCookies");
  // Each text is one byte over the limit: "k" plus size bytes, "umdid" plus size bytes, and a
  // size-byte name with value "1". The refused "k" keeps its earlier value.
  for (const auto& text : {"k=" + std::string(size, 'x'), "umdid=" + std::string(size, 'x'),
                           std::string(size, 'n') + "=1"}) {
    EXPECT_NO_THROW(cookies.saveCookie(text));
  }
  // Measured as stored: each invalid byte is kept as a three-byte U+FFFD.
  EXPECT_NO_THROW(cookies.saveCookie("k=" + std::string(size / 3 + 1, '\xFF')));
  // None of the four refusals wrote anything. In the last one each 0xFF grows to three bytes, so
  // the value becomes 3 × (size/3 + 1) bytes, which exceeds size for any size.
  EXPECT_EQ(storage->getStringValue("appDataCookies"), before);
  // One log line per refused save.
  EXPECT_EQ(logger->lines.size(), 4U);
}

// The list is decoded again whenever the stored text changed under the store, e.g. by another
// process.
TEST_F(CookiesImplTest, SeesChangesMadeBehindItsBack) {
  // A second store on the same storage, built without a logger.
  CookiesImpl other{storage};
  cookies.saveCookie("a=1");
  EXPECT_EQ(other.getAllCookiesAsString(), "a=1");
  other.saveCookie("umdid=d");
  EXPECT_EQ(cookies.getUmDid(), "d");
  cookies.saveCookie("a=2");
  EXPECT_EQ(other.getAllCookiesAsString(), "a=2;umdid=d");
  other.clearCookies();
  EXPECT_EQ(cookies.getAllCookiesAsString(), "");
  EXPECT_EQ(cookies.getUmDid(), std::nullopt);
  // Text written straight into storage is also picked up on the next read by both stores.
  storage->save("appDataCookies", R"({"dataCookies":[{"key":"b","value":"3"}]})");
  EXPECT_EQ(cookies.getAllCookies(), std::vector<Cookie>{Cookie("b", "3")});
  EXPECT_EQ(other.getAllCookiesAsString(), "b=3");
}

// Clearing an empty store is not an error. Clearing also drops the separate "umdid" and "umid"
// keys, but other keys such as "cdpUmid" are left alone.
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

// Only key, value and expiresIn are read. Because a save writes the whole text anew from the
// decoded list, the version and domain members disappear.
TEST_F(CookiesImplTest, UnknownMembersAreReadAsAbsentAndDroppedOnTheNextSave) {
  storage->save("appDataCookies",
                R"({"version":2,"dataCookies":[{"key":"a","value":"1","domain":"d"}]})");
  EXPECT_EQ(cookies.getAllCookies(), std::vector<Cookie>{Cookie("a", "1")});
  cookies.saveCookie("b=2");
  EXPECT_EQ(storage->getStringValue("appDataCookies"),
            R"({"dataCookies":[{"key":"a","value":"1"},{"key":"b","value":"2"}]})");
}

// Text that cannot be decoded makes reads and saves throw and is left in storage untouched; only
// clearCookies gets the store working again.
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

// An 8192-byte file of 'x' stands in the database's place, so the keychain rejects it. The
// storage's IllegalStateException reaches the caller with its "Keychain error" prefix unchanged.
TEST_F(CookiesImplTest, KeychainFailurePassesThrough) {
  ASSERT_EQ(::mkdir(keychain.directory().c_str(), 0700), 0);
  std::ofstream(keychain.databasePath()) << std::string(8192, 'x');
  try {
    cookies.saveCookie("a=1");
    FAIL();
  } catch (const IllegalStateException& failure) {
    // rfind at position 0 returns 0 only when the message starts with the given text.
    EXPECT_EQ(std::string(failure.what()).rfind("Keychain error -25316: ", 0), 0u);
  }
  EXPECT_THROW(cookies.getAllCookiesAsString(), IllegalStateException);
}

// Six threads each add six unique names and keep overwriting one common name, reading the header
// in between. This should end with 36 + 1 = 37 distinct names.
TEST_F(CookiesImplTest, ConcurrentSavesKeepEveryCookie) {
  constexpr int threads = 6;
  constexpr int perThread = 6;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([this, t] {
      // An exception escaping a std::thread body would call std::terminate, so failures are turned
      // into test failures here.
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
  // Equal sizes mean no name appears twice, so the racing saves of "shared" always updated one
  // entry in place.
  EXPECT_EQ(cookies.getAllCookies().size(), names.size());
}

// A store whose next save stops the saving thread, inside the cookie store's lock, until released.
class StoppingStorage : public test::MemoryStorage {
 public:
  std::atomic<bool> stopNext{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> released{false};

  void save(const std::string& key, const std::string& text) override {
    // exchange(false) clears the flag as it reads it, so only the first save after stopNext is set
    // is held.
    if (stopNext.exchange(false)) {
      stopped = true;
      stopped.notify_all();
      // C++20 atomic wait blocks while released is still false, until a notify after it is set to
      // true.
      released.wait(false);
    }
    MemoryStorage::save(key, text);
  }
};

// The child of a fork made while another thread is inside the store's lock saves and reads its
// own cookies; the save cut short is the parent's.
TEST(CookiesImplForkTest, ChildForkedWhileAnotherThreadHoldsTheLockUsesTheStore) {
  // Skipped where the sanitizer in use cannot fork a process with a thread inside a lock.
  if (test::kForkOfABusyProcessIsUnsafe) {
    GTEST_SKIP() << "the sanitizer cannot fork a process while a thread is inside a lock";
  }
  auto storage = std::make_shared<StoppingStorage>();
  CookiesImpl cookies(storage);
  cookies.saveCookie("first=1");
  storage->stopNext = true;
  // This save stops inside the store's lock, before it reaches MemoryStorage.
  std::thread saver([&] { cookies.saveCookie("parent=2"); });
  // Forking only after the saver has stopped guarantees the lock is held at the moment of the
  // fork.
  storage->stopped.wait(false);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child has its own copy of memory and only the forking thread, so its store must take the
  // lock itself, and the parent's pending "parent=2" is absent. _exit skips the test framework's
  // teardown and reports the result as exit code 0 or 2.
  if (child == 0) {
    cookies.saveCookie("child=3");
    ::_exit(cookies.getAllCookiesAsString() == "first=1;child=3" ? 0 : 2);
  }
  // A minute for what takes milliseconds: only a child stuck on the lock reaches it.
  EXPECT_EQ(test::waitForExit(child, std::chrono::minutes(1)), 0);
  // Released only after the child has exited, so the parent's save cannot reach storage before the
  // fork.
  storage->released = true;
  storage->released.notify_all();
  saver.join();
  // The child's "child=3" lived only in the child's memory, so the parent sees just its own two
  // cookies.
  EXPECT_EQ(cookies.getAllCookiesAsString(), "first=1;parent=2");
}

}  // namespace
}  // namespace kestrune
