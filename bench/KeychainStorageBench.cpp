// A keychain-store save and read against the same SQLite statements run directly on a connection
// with the same settings. Prints the store's time over the direct time for each operation.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "core/data/local/localStorage/keychainStorage/KeychainStorageImpl.h"
#include "support/TempKeychain.h"

namespace {

using kestrune::KeychainStorageImpl;
using kestrune::test::TempKeychain;

const std::string service = "kestrune_encrypted_user_defaults";
const std::string value = R"({"dataCookies":[{"key":"umdid","value":"0123456789abcdef"}]})";

// The store's statements on one connection, WAL and full sync like the keychain.
class DirectKeychain {
 public:
  explicit DirectKeychain(const std::string& path) {
    check(sqlite3_open(path.c_str(), &db_));
    sqlite3_busy_timeout(db_, 10'000);
    for (const char* setup :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
          "CREATE TABLE IF NOT EXISTS generic_password (service TEXT NOT NULL, account TEXT NOT "
          "NULL, data BLOB NOT NULL, UNIQUE (service, account))"}) {
      check(sqlite3_exec(db_, setup, nullptr, nullptr, nullptr));
    }
    exists_ = prepare(
        "SELECT 1 FROM generic_password WHERE service = ? AND account = ? ORDER BY rowid LIMIT 1");
    insert_ = prepare("INSERT INTO generic_password (service, account, data) VALUES (?, ?, ?)");
    update_ = prepare("UPDATE generic_password SET data = ? WHERE service = ? AND account = ?");
    read_ = prepare(
        "SELECT service, account, data FROM generic_password WHERE service = ? AND account = ? "
        "ORDER BY rowid LIMIT 1");
  }
  ~DirectKeychain() {
    for (auto* statement : {exists_, insert_, update_, read_}) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  void save(const std::string& account, const std::string& text) {
    bindKey(exists_, 1, account);
    const bool found = sqlite3_step(exists_) == SQLITE_ROW;
    sqlite3_reset(exists_);
    sqlite3_stmt* write = found ? update_ : insert_;
    const int dataIndex = found ? 1 : 3;
    bindKey(write, found ? 2 : 1, account);
    sqlite3_bind_blob(write, dataIndex, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(write) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(write);
  }

  std::string read(const std::string& account) {
    bindKey(read_, 1, account);
    std::string text;
    if (sqlite3_step(read_) == SQLITE_ROW) {
      text.assign(static_cast<const char*>(sqlite3_column_blob(read_, 2)),
                  static_cast<std::size_t>(sqlite3_column_bytes(read_, 2)));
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
    check(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr));
    return statement;
  }
  void bindKey(sqlite3_stmt* statement, int first, const std::string& account) {
    sqlite3_bind_text(statement, first, service.data(), static_cast<int>(service.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(statement, first + 1, account.data(), static_cast<int>(account.size()),
                      SQLITE_TRANSIENT);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* exists_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* read_ = nullptr;
};

void saveWithStore(benchmark::State& state) {
  TempKeychain keychain;
  KeychainStorageImpl store("kestrune");
  for (auto _ : state) store.save("appDataCookies", value);
}

void saveDirectly(benchmark::State& state) {
  TempKeychain keychain;
  KeychainStorageImpl("kestrune").save("warm-up", "x");  // creates the folder and the file
  DirectKeychain direct(keychain.databasePath());
  for (auto _ : state) direct.save("appDataCookies", value);
}

void readWithStore(benchmark::State& state) {
  TempKeychain keychain;
  KeychainStorageImpl store("kestrune");
  store.save("appDataCookies", value);
  for (auto _ : state) benchmark::DoNotOptimize(store.getStringValue("appDataCookies"));
}

void readDirectly(benchmark::State& state) {
  TempKeychain keychain;
  KeychainStorageImpl("kestrune").save("appDataCookies", value);
  DirectKeychain direct(keychain.databasePath());
  for (auto _ : state) benchmark::DoNotOptimize(direct.read("appDataCookies"));
}

BENCHMARK(saveWithStore)->Name("save/store")->Unit(benchmark::kMicrosecond);
BENCHMARK(saveDirectly)->Name("save/direct")->Unit(benchmark::kMicrosecond);
BENCHMARK(readWithStore)->Name("read/store")->Unit(benchmark::kMicrosecond);
BENCHMARK(readDirectly)->Name("read/direct")->Unit(benchmark::kMicrosecond);

// The console output, then one line per operation: store time / direct time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        perIteration_[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const std::string operation : {"save", "read"}) {
      const auto store = perIteration_.find(operation + "/store");
      const auto direct = perIteration_.find(operation + "/direct");
      if (store == perIteration_.end() || direct == perIteration_.end()) continue;
      std::printf("%s: store %.1f us, direct %.1f us, ratio %.2f\n", operation.c_str(),
                  store->second * 1e6, direct->second * 1e6, store->second / direct->second);
    }
  }

 private:
  std::map<std::string, double> perIteration_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
