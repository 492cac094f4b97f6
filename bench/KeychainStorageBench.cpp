// A keychain-store save and read against the same SQLite statements run directly on a second
// connection with the same settings, interleaved in short batches so that both meet the same
// machine load. Every save writes a new value, so SQLite really writes and syncs. Prints both
// times per operation (median over the batches) and their ratio, then a verdict per goal.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Measure.h"
#include "core/data/local/localStorage/keychainStorage/KeychainStorageImpl.h"
#include "platform/storage/KeychainDatabase.h"
#include "support/TempKeychain.h"

namespace {

using kestrune::KeychainStorageImpl;
using kestrune::test::TempKeychain;

const std::string service = "kestrune_encrypted_user_defaults";
const std::string account = "appDataCookies";

std::string valueNumber(long number) {
  return R"({"dataCookies":[{"key":"umdid","value":")" + std::to_string(number) + R"("}]})";
}

// What the store runs for a save and for a read, on a connection of its own.
class DirectKeychain {
 public:
  explicit DirectKeychain(const std::string& path) {
    check(
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr));
    sqlite3_busy_timeout(db_, 10'000);
    const std::string limitWal = "PRAGMA journal_size_limit=" +
                                 std::to_string(kestrune::platform::KeychainDatabase::walSizeLimit);
    for (const char* setup :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", limitWal.c_str()}) {
      check(sqlite3_exec(db_, setup, nullptr, nullptr, nullptr));
    }
    begin_ = prepare("BEGIN IMMEDIATE");
    save_ = prepare(
        "INSERT INTO generic_password (service, account, data) VALUES (?, ?, ?) ON CONFLICT "
        "(service, account) DO UPDATE SET data = excluded.data");
    commit_ = prepare("COMMIT");
    read_ = prepare(
        "SELECT data FROM generic_password WHERE service = ? AND account = ? ORDER BY rowid "
        "LIMIT 1");
  }
  ~DirectKeychain() {
    for (auto* statement : {begin_, save_, commit_, read_}) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  void save(const std::string& text) {
    step(begin_);
    bindKey(save_, 1);
    sqlite3_bind_blob(save_, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    step(save_);
    step(commit_);
  }

  std::string read() {
    bindKey(read_, 1);
    std::string text;
    if (sqlite3_step(read_) == SQLITE_ROW) {
      text.assign(static_cast<const char*>(sqlite3_column_blob(read_, 0)),
                  static_cast<std::size_t>(sqlite3_column_bytes(read_, 0)));
    }
    sqlite3_reset(read_);
    return text;
  }

 private:
  void check(int code) {
    if (code != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
    return statement;
  }
  void step(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(statement);
  }
  void bindKey(sqlite3_stmt* statement, int first) {
    sqlite3_bind_text(statement, first, service.data(), static_cast<int>(service.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(statement, first + 1, account.data(), static_cast<int>(account.size()),
                      SQLITE_STATIC);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* save_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* read_ = nullptr;
};

// Seconds per call of each of two operations, batch by batch in turn; the median batch of each.
std::pair<double, double> interleaved(int batches, int perBatch, const std::function<void()>& first,
                                      const std::function<void()>& second) {
  std::vector<double> firstTimes, secondTimes;
  const auto timeBatch = [perBatch](const std::function<void()>& operation) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < perBatch; ++i) operation();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
           perBatch;
  };
  for (int batch = 0; batch < batches; ++batch) {
    // Alternate which goes first, so that neither always follows the other's writes.
    if (batch % 2 == 0) {
      firstTimes.push_back(timeBatch(first));
      secondTimes.push_back(timeBatch(second));
    } else {
      secondTimes.push_back(timeBatch(second));
      firstTimes.push_back(timeBatch(first));
    }
  }
  const auto median = [](std::vector<double>& times) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
  };
  return {median(firstTimes), median(secondTimes)};
}

void print(const char* operation, std::pair<double, double> times) {
  std::printf("%s: store %.1f us, direct %.1f us, ratio %.2f\n", operation, times.first * 1e6,
              times.second * 1e6, times.first / times.second);
}

}  // namespace

int main(int argc, char** argv) {
  const int batches = argc > 1 ? std::atoi(argv[1]) : 41;
  TempKeychain keychain;
  KeychainStorageImpl store("kestrune");
  store.save(account, valueNumber(0));
  DirectKeychain direct(keychain.databasePath());
  long number = 0;
  // Warm both paths before measuring.
  interleaved(
      2, 20, [&] { store.save(account, valueNumber(++number)); },
      [&] { direct.save(valueNumber(++number)); });
  const auto save = interleaved(
      batches, 20, [&] { store.save(account, valueNumber(++number)); },
      [&] { direct.save(valueNumber(++number)); });
  print("save", save);
  const auto read = interleaved(
      batches, 2000, [&] { benchmark::DoNotOptimize(store.getStringValue(account)); },
      [&] { benchmark::DoNotOptimize(direct.read()); });
  print("read", read);
  kestrune::bench::printVerdict("store save against the same SQLite statements",
                                save.first / save.second, 1.2);
  kestrune::bench::printVerdict("store read against the same SQLite statements",
                                read.first / read.second, 1.2);
  return 0;
}
