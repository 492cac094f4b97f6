/*
 * Exercises the SQLite-backed Keychain through dictionary queries: adding, reading, updating,
 * removing and listing generic-password items, and refusing malformed queries. It also checks the
 * database's file modes, journal mode and log size, the failure statuses, concurrent threads, and
 * forks made while another thread is inside a call. Fixture tests get a new test::TempKeychain
 * member each, whose directory() and databasePath() locate the files, and the helpers build
 * KeychainDictionary queries and unpack the KeychainResult variant. The last test checks
 * KeyedArchiver's boolean archive format.
 */
#include <gtest/gtest.h>
#include <kestrune/platform/Keychain.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/Keychain.h"
#include "platform/storage/KeychainDatabase.h"
#include "platform/storage/KeyedArchiver.h"
#include "support/Sanitizers.h"
#include "support/TempKeychain.h"

namespace kestrune::platform {
namespace {

// The characters are copied as raw bytes, with no terminating zero.
KeychainData bytes(const std::string& text) { return KeychainData(text.begin(), text.end()); }

// Builds the base query naming one generic-password item by service and account, to which tests
// add keys with with.
KeychainDictionary item(const std::string& service, const std::string& account) {
  return {{keychainKey::itemClass, std::string(keychainValue::genericPassword)},
          {keychainKey::service, service},
          {keychainKey::account, account}};
}

// Takes the dictionary by value so the caller's copy is untouched, and insert_or_assign replaces a
// key that is already present.
KeychainDictionary with(KeychainDictionary dictionary, const std::string& name,
                        KeychainValue value) {
  dictionary.insert_or_assign(name, std::move(value));
  return dictionary;
}

// Any status other than success gives nullopt, so a missing item and an error look the same to
// callers. With returnData and no match limit, the result is a single KeychainItem holding the
// data bytes.
std::optional<KeychainData> readData(const std::string& service, const std::string& account) {
  std::optional<KeychainResult> result;
  const auto status =
      Keychain::copyMatching(with(item(service, account), keychainKey::returnData, true), &result);
  if (status != keychainStatus::success) return std::nullopt;
  return std::get<KeychainData>(std::get<KeychainItem>(*result));
}

// The data of every item, in listing order; empty when there is none.
std::vector<KeychainItem> allData() {
  std::optional<KeychainResult> result;
  const auto status =
      Keychain::copyMatching({{keychainKey::itemClass, std::string(keychainValue::genericPassword)},
                              {keychainKey::matchLimit, std::string(keychainValue::matchLimitAll)},
                              {keychainKey::returnData, true}},
                             &result);
  // Every failing status, itemNotFound included, gives an empty list.
  if (status != keychainStatus::success) return {};
  // With matchLimitAll the result is a vector with one element per match.
  return std::get<std::vector<KeychainItem>>(*result);
}

class KeychainTest : public ::testing::Test {
 protected:
  test::TempKeychain keychain;
};

TEST_F(KeychainTest, AddReadUpdateDelete) {
  const auto entry = item("s", "k");
  // A null result pointer only checks for a match and copies nothing out.
  EXPECT_EQ(Keychain::copyMatching(entry, nullptr), keychainStatus::itemNotFound);
  EXPECT_EQ(Keychain::add(with(entry, keychainKey::valueData, bytes("one"))),
            keychainStatus::success);
  EXPECT_EQ(Keychain::copyMatching(entry, nullptr), keychainStatus::success);
  EXPECT_EQ(readData("s", "k"), bytes("one"));

  // A second add for the same service and account is refused, and the first data stays.
  EXPECT_EQ(Keychain::add(with(entry, keychainKey::valueData, bytes("two"))),
            keychainStatus::duplicateItem);
  EXPECT_EQ(readData("s", "k"), bytes("one"));

  // A returnData key in the query does not stop update from matching the item.
  EXPECT_EQ(Keychain::update(with(entry, keychainKey::returnData, false),
                             {{keychainKey::valueData, bytes("two")}}),
            keychainStatus::success);
  EXPECT_EQ(readData("s", "k"), bytes("two"));

  EXPECT_EQ(Keychain::remove(entry), keychainStatus::success);
  EXPECT_EQ(Keychain::remove(entry), keychainStatus::itemNotFound);
  // update never adds: with no match it reports itemNotFound.
  EXPECT_EQ(Keychain::update(entry, {{keychainKey::valueData, bytes("x")}}),
            keychainStatus::itemNotFound);
  EXPECT_EQ(readData("s", "k"), std::nullopt);
}

TEST_F(KeychainTest, AddOrUpdateAddsOrReplacesTheDataInPlace) {
  // addOrUpdate adds when no item matches.
  ASSERT_EQ(Keychain::addOrUpdate(with(item("s", "a"), keychainKey::valueData, bytes("one"))),
            keychainStatus::success);
  ASSERT_EQ(Keychain::add(with(item("s", "b"), keychainKey::valueData, bytes("b"))),
            keychainStatus::success);
  // When an item matches, addOrUpdate replaces that item's data.
  ASSERT_EQ(Keychain::addOrUpdate(with(item("s", "a"), keychainKey::valueData, bytes("two"))),
            keychainStatus::success);
  EXPECT_EQ(readData("s", "a"), bytes("two"));
  EXPECT_EQ(readData("s", "b"), bytes("b"));
  // The replaced item keeps its place in the listing order.
  EXPECT_EQ(allData(), (std::vector<KeychainItem>{bytes("two"), bytes("b")}));
  // addOrUpdate still needs itemClass, like every other call.
  EXPECT_EQ(Keychain::addOrUpdate({{keychainKey::service, std::string("s")}}),
            keychainStatus::invalidParameter);
}

TEST_F(KeychainTest, EmptyDataAndBinaryDataRoundTrip) {
  // Zero, 255 and line-ending bytes check that data is kept byte for byte, not as text.
  const KeychainData binary = {0, 255, 0, 10, 13};
  ASSERT_EQ(Keychain::add(with(item("s", "empty"), keychainKey::valueData, KeychainData())),
            keychainStatus::success);
  ASSERT_EQ(Keychain::add(with(item("s", "binary"), keychainKey::valueData, binary)),
            keychainStatus::success);
  // Empty data reads back as an empty vector, not nullopt, so it is stored as present with zero
  // length.
  EXPECT_EQ(readData("s", "empty"), KeychainData());
  EXPECT_EQ(readData("s", "binary"), binary);
}

TEST_F(KeychainTest, ListsAttributesOfOneServiceInInsertionOrder) {
  // Three of the four items are under service "a", added in the order z, y, x, so the expected
  // listing shows insertion order, not sorted order.
  for (const auto& [service, account] : std::vector<std::pair<std::string, std::string>>{
           {"a", "z"}, {"b", "other"}, {"a", "y"}, {"a", "x"}}) {
    ASSERT_EQ(Keychain::add(with(item(service, account), keychainKey::valueData, bytes(account))),
              keychainStatus::success);
  }
  // returnAttributes without returnData gives each match as an attribute dictionary.
  KeychainDictionary query = {{keychainKey::itemClass, std::string(keychainValue::genericPassword)},
                              {keychainKey::service, std::string("a")},
                              {keychainKey::matchLimit, std::string(keychainValue::matchLimitAll)},
                              {keychainKey::returnAttributes, true}};
  std::optional<KeychainResult> result;
  ASSERT_EQ(Keychain::copyMatching(query, &result), keychainStatus::success);
  std::vector<std::string> accounts;
  for (const auto& element : std::get<std::vector<KeychainItem>>(*result)) {
    const auto& attributes = std::get<KeychainDictionary>(element);
    EXPECT_EQ(std::get<std::string>(attributes.at(keychainKey::service)), "a");
    // The attribute dictionaries leave out the stored data.
    EXPECT_EQ(attributes.count(keychainKey::valueData), 0u);
    accounts.push_back(std::get<std::string>(attributes.at(keychainKey::account)));
  }
  EXPECT_EQ(accounts, (std::vector<std::string>{"z", "y", "x"}));

  // itemNotFound also resets result, even though it still held the earlier listing.
  query.insert_or_assign(keychainKey::service, std::string("none"));
  EXPECT_EQ(Keychain::copyMatching(query, &result), keychainStatus::itemNotFound);
  EXPECT_FALSE(result.has_value());
}

TEST_F(KeychainTest, RefusesMalformedQueries) {
  const KeychainDictionary noClass = {{keychainKey::service, std::string("s")}};
  // Each of add, copyMatching and remove refuses a query without itemClass.
  EXPECT_EQ(Keychain::add(noClass), keychainStatus::invalidParameter);
  EXPECT_EQ(Keychain::copyMatching(noClass, nullptr), keychainStatus::invalidParameter);
  EXPECT_EQ(Keychain::remove(noClass), keychainStatus::invalidParameter);
  // An unknown key such as "label" is refused.
  EXPECT_EQ(Keychain::add(with(item("s", "k"), "label", std::string("x"))),
            keychainStatus::invalidParameter);
  // account must be a string, and bytes are refused.
  EXPECT_EQ(Keychain::add(with(item("s", "k"), keychainKey::account, bytes("k"))),
            keychainStatus::invalidParameter);
  // The string "2" is not accepted as a match limit.
  EXPECT_EQ(Keychain::copyMatching(with(item("s", "k"), keychainKey::matchLimit, std::string("2")),
                                   nullptr),
            keychainStatus::invalidParameter);
  // An update with nothing to change is refused.
  EXPECT_EQ(Keychain::update(item("s", "k"), {}), keychainStatus::invalidParameter);
  // A quote in a value is data, never SQL.
  const std::string hostile = "x' OR '1'='1";
  ASSERT_EQ(Keychain::add(with(item("s", "k"), keychainKey::valueData, bytes("v"))),
            keychainStatus::success);
  // The quoted account is matched literally, so it finds no item.
  EXPECT_EQ(Keychain::copyMatching(item("s", hostile), nullptr), keychainStatus::itemNotFound);
  // Removing with it deletes nothing, as the readData that follows shows.
  EXPECT_EQ(Keychain::remove(item(hostile, hostile)), keychainStatus::itemNotFound);
  EXPECT_EQ(readData("s", "k"), bytes("v"));
}

TEST_F(KeychainTest, DatabaseIsPrivateDurableAndInWalMode) {
  ASSERT_EQ(Keychain::add(with(item("s", "k"), keychainKey::valueData, bytes("v"))),
            keychainStatus::success);
  struct stat info {};
  ASSERT_EQ(::stat(keychain.directory().c_str(), &info), 0);
  // The directory is 0700 and the database file 0600, so only the owner can reach them.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(keychain.databasePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  sqlite3* db = nullptr;
  // A separate read-only connection reads the journal mode stored in the file.
  ASSERT_EQ(sqlite3_open_v2(keychain.databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

TEST_F(KeychainTest, WriteAheadLogIsCutBackToItsLimitAfterACheckpoint) {
  // 64 items of 16 KiB, 1 MiB of data in all, grow the log past walSizeLimit.
  const KeychainData large(16 * 1024, 'x');
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(Keychain::add(with(item("s", std::to_string(i)), keychainKey::valueData, large)),
              keychainStatus::success);
  }
  const auto wal = keychain.databasePath() + "-wal";
  struct stat info {};
  ASSERT_EQ(::stat(wal.c_str(), &info), 0);
  ASSERT_GT(static_cast<std::size_t>(info.st_size), KeychainDatabase::walSizeLimit);

  // A checkpoint from a second connection; the kit's next write then starts the log afresh.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(keychain.databasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  // A connection knows the database is in WAL mode only once it has read it.
  ASSERT_EQ(sqlite3_exec(db, "SELECT 1 FROM generic_password LIMIT 1", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The two sentinels differ, so the equality check below holds only if SQLite filled both.
  int logFrames = -1;
  int copiedFrames = -2;
  // A passive checkpoint copies what it can without waiting, and copiedFrames equal to logFrames
  // means the whole log reached the database.
  const int checkpoint =
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
  sqlite3_close(db);
  ASSERT_EQ(checkpoint, SQLITE_OK);
  ASSERT_GT(logFrames, 0);
  ASSERT_EQ(copiedFrames, logFrames);
  // After a full checkpoint, this write starts the log afresh, and the file is then cut back to
  // the limit.
  ASSERT_EQ(Keychain::addOrUpdate(with(item("s", "0"), keychainKey::valueData, bytes("small"))),
            keychainStatus::success);

  ASSERT_EQ(::stat(wal.c_str(), &info), 0);
  EXPECT_LE(static_cast<std::size_t>(info.st_size), KeychainDatabase::walSizeLimit);
  EXPECT_EQ(readData("s", "0"), bytes("small"));
  // Both the replaced item and an untouched large one survive the cut.
  EXPECT_EQ(readData("s", "63"), large);
}

TEST_F(KeychainTest, FileThatIsNotADatabaseGivesAStatusNotACrash) {
  // The directory is made by hand so that a 4096-byte file of 'x' sits where the database would
  // be.
  ASSERT_EQ(::mkdir(keychain.directory().c_str(), 0700), 0);
  std::ofstream(keychain.databasePath()) << std::string(4096, 'x');
  // Reads and writes alike report damaged for a file that is not a database.
  EXPECT_EQ(Keychain::copyMatching(item("s", "k"), nullptr), keychainStatus::damaged);
  EXPECT_EQ(Keychain::add(with(item("s", "k"), keychainKey::valueData, bytes("v"))),
            keychainStatus::damaged);
  EXPECT_EQ(Keychain::copyErrorMessage(keychainStatus::damaged),
            "The keychain database is damaged or is not a keychain database.");
}

TEST_F(KeychainTest, UnreachableFolderIsNotAvailable) {
  ASSERT_EQ(::mkdir(keychain.directory().c_str(), 0700), 0);
  // A plain file named "file" blocks any path beneath it.
  std::ofstream(keychain.directory() + "/file") << "x";
  test::TempKeychain nested;
  // No directory can be created under a regular file, so the add reports notAvailable.
  setKeychainDirectory(keychain.directory() + "/file/below");
  EXPECT_EQ(Keychain::add(with(item("s", "k"), keychainKey::valueData, bytes("v"))),
            keychainStatus::notAvailable);
}

TEST_F(KeychainTest, StatusTexts) {
  EXPECT_EQ(Keychain::copyErrorMessage(keychainStatus::itemNotFound),
            "The item could not be found in the keychain.");
  EXPECT_EQ(Keychain::copyErrorMessage(keychainStatus::duplicateItem),
            "The item already exists in the keychain.");
  // An unknown status code has no message.
  EXPECT_EQ(Keychain::copyErrorMessage(12345), std::nullopt);
}

TEST_F(KeychainTest, ThreadsAddingAndReadingTogetherLoseNothing) {
  constexpr int threads = 8;
  constexpr int perThread = 25;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // Each thread uses its own accounts, t-i, so every add should succeed, leaving 8 × 25 = 200
    // items.
    workers.emplace_back([t] {
      for (int i = 0; i < perThread; ++i) {
        const auto account = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_EQ(Keychain::add(with(item("s", account), keychainKey::valueData, bytes(account))),
                  keychainStatus::success);
        // A read on the same thread right after the add must see that add.
        EXPECT_EQ(readData("s", account), bytes(account));
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(allData().size(), std::size_t{threads * perThread});
}

// The child's verdict after a fork: 0 when it could add and read back an item of its own.
int useKeychainInChild(const std::string& account) {
  // The child reports 1 when the add fails and 2 when the data read back differs.
  if (Keychain::add(with(item("s", account), keychainKey::valueData, bytes(account))) !=
      keychainStatus::success) {
    return 1;
  }
  return readData("s", account) == bytes(account) ? 0 : 2;
}

// The child's exit status, or -1 when it did not finish within a minute (it hung) and was killed.
int exitOfChild(pid_t child) {
  // Polls every 10 ms with WNOHANG, 6000 times at most, so a hung child cannot block the test.
  for (int waited = 0; waited < 60'000; waited += 10) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    // A child ended by a signal also gives -1.
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return -1;
}

TEST_F(KeychainTest, ForksWhileAnotherThreadIsInsideACallLeaveTheChildAUsableKeychain) {
  // Skipped in builds where test::kForkOfABusyProcessIsUnsafe is set.
  if (test::kForkOfABusyProcessIsUnsafe)
    GTEST_SKIP() << "the sanitizer's allocator is not fork-safe";
  ASSERT_EQ(Keychain::add(with(item("s", "busy"), keychainKey::valueData, bytes("x"))),
            keychainStatus::success);
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::thread worker([&] {
    while (!stop) {
      // Only the number of calls matters, so the result is ignored.
      readData("s", "busy");
      ++calls;
    }
  });
  std::vector<int> exits;
  // Each round waits until calls changes, so the worker is still running calls, and then forks.
  for (int round = 0; round < 20; ++round) {
    // Forks land among the worker's calls, most of them while it holds the connection.
    for (const int seen = calls.load(); calls.load() == seen;) std::this_thread::yield();
    const auto account = "child-" + std::to_string(round);
    const pid_t child = ::fork();
    // The child leaves through _exit, so it runs no atexit handlers or gtest teardown, and its
    // verdict is its exit code.
    if (child == 0) ::_exit(useKeychainInChild(account));
    exits.push_back(exitOfChild(child));
  }
  stop = true;
  worker.join();
  // Every one of the 20 children must have added and read back its item.
  EXPECT_EQ(exits, std::vector<int>(20, 0));
  for (int round = 0; round < 20; ++round) {
    const auto account = "child-" + std::to_string(round);
    // The parent sees each child's item because they write the same database file.
    EXPECT_EQ(readData("s", account), bytes(account));
  }
}

// A call held up by another process's write outlasts the fork's wait. The child forked then must
// not touch what that call may hold (SQLite's own locks included): its keychain calls say
// notAvailable at once. The parent's call carries on and completes.
TEST_F(KeychainTest, ChildForkedWhileACallOutlastsTheForksWaitHasNoKeychain) {
  if (test::kForkOfABusyProcessIsUnsafe)
    GTEST_SKIP() << "the sanitizer's allocator is not fork-safe";
  ASSERT_EQ(Keychain::add(with(item("s", "before"), keychainKey::valueData, bytes("x"))),
            keychainStatus::success);
  sqlite3* other = nullptr;
  // The second connection's BEGIN IMMEDIATE takes the write lock, so the kit's add keeps returning
  // busy until COMMIT.
  ASSERT_EQ(sqlite3_open(keychain.databasePath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::atomic<bool> calling{false};
  KeychainStatus written = keychainStatus::busy;
  std::thread writer([&] {
    calling = true;
    calling.notify_all();
    // Starting written at busy makes the loop try at least once, and it retries for as long as the
    // lock is held.
    while (written == keychainStatus::busy) {
      written = Keychain::add(with(item("s", "writer"), keychainKey::valueData, bytes("w")));
    }
  });
  // This waits only for the thread to start, not for it to be inside add.
  calling.wait(false);
  // The writer may not be inside its call yet at the first forks; it soon is, and stays.
  int verdict = 0;
  // Exit 0 means the child could still read, because the fork came before the writer's call held
  // things up, so the loop forks again.
  while (verdict == 0) {
    const pid_t child = ::fork();
    if (child == 0) {
      const auto first = Keychain::copyMatching(item("s", "before"), nullptr);
      if (first == keychainStatus::success) ::_exit(0);
      const auto again =
          Keychain::add(with(item("s", "child"), keychainKey::valueData, bytes("c")));
      ::_exit(first == keychainStatus::notAvailable && again == keychainStatus::notAvailable ? 1
                                                                                             : 2);
    }
    verdict = exitOfChild(child);
  }
  EXPECT_EQ(verdict, 1);
  // COMMIT frees the write lock, so the writer's next retry succeeds.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  writer.join();
  EXPECT_EQ(written, keychainStatus::success);
  EXPECT_EQ(readData("s", "writer"), bytes("w"));
  // The child's add never reached the database.
  EXPECT_EQ(readData("s", "child"), std::nullopt);
}

// True and false must round-trip through the archive, and every other input must unarchive to
// nullopt.
TEST(KeyedArchiverTest, BooleanNumbersRoundTripAndOtherDataUnarchivesToNothing) {
  EXPECT_EQ(
      KeyedArchiver::unarchiveBooleanNumber(KeyedArchiver::archivedDataWithBooleanNumber(true)),
      true);
  EXPECT_EQ(
      KeyedArchiver::unarchiveBooleanNumber(KeyedArchiver::archivedDataWithBooleanNumber(false)),
      false);
  auto wrongValue = KeyedArchiver::archivedDataWithBooleanNumber(true);
  // This is the length of a valid archive, but with the last byte set to 2.
  wrongValue.back() = 2;
  auto longer = KeyedArchiver::archivedDataWithBooleanNumber(true);
  // One extra trailing byte must also be refused, so the length has to match exactly.
  longer.push_back(0);
  for (const auto& data : {KeychainData(), bytes("true"), bytes("\xFFKRA"), wrongValue, longer}) {
    EXPECT_EQ(KeyedArchiver::unarchiveBooleanNumber(data), std::nullopt);
  }
}

}  // namespace
}  // namespace kestrune::platform
