#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/Keychain.h"
#include "platform/threads/ForkSafeMutex.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kestrune::platform {

// The SQLite file behind Keychain: one connection per process, opened on first use and guarded
// by a mutex. A single guarded connection keeps the threads of the process from stepping on one
// another without a connection per host thread (threads come and go; their connections would
// linger) and lets a new location take effect at once; every operation is one short statement,
// so the mutex costs little. Other processes get their own connections: each write takes the
// write lock up front and waits for it in short steps, so writers of all processes get their turn
// promptly, and commits atomically and durably. A forked child starts with a connection of its
// own; one forked while another thread's call was still in progress (see ForkGate) has no
// keychain: that call may have left SQLite's state, its process-wide locks included, held.
class KeychainDatabase {
 public:
  struct Row {
    std::string service;
    std::string account;
    KeychainData data;
  };
  // An absent field matches every item. The texts are the caller's and must outlive the call.
  struct Match {
    const std::string* service = nullptr;
    const std::string* account = nullptr;
  };
  enum class Columns { none, attributes, attributesAndData, data };
  using Bytes = std::span<const std::uint8_t>;

  // The size the write-ahead log is cut back to once a checkpoint has copied it into the
  // database; between checkpoints it grows as writes need.
  static constexpr std::size_t walSizeLimit = 256 * 1024;

  static KeychainDatabase& shared();

  // What an insert does when (service, account) is taken: fail with duplicateItem, or replace
  // that item's data in the same statement.
  enum class OnDuplicate { fail, replaceData };

  KeychainStatus insert(std::string_view service, std::string_view account, Bytes data,
                        OnDuplicate onDuplicate);
  // rows == nullptr (or Columns::none) asks only whether something matches.
  KeychainStatus find(const Match& match, bool all, Columns columns, std::vector<Row>* rows);
  KeychainStatus replaceData(const Match& match, Bytes data);
  KeychainStatus erase(const Match& match);

  // Closes the connection; the next operation opens the database in the new folder.
  void moveTo(std::string directory);

  KeychainDatabase(const KeychainDatabase&) = delete;
  KeychainDatabase& operator=(const KeychainDatabase&) = delete;

 private:
  KeychainDatabase();

  KeychainStatus open();
  void close();
  // The statement at a fixed index of statements_, prepared on first use; null on failure, with
  // the SQLite code in *code.
  sqlite3_stmt* statement(std::size_t index, int* code);
  // Runs a statement whose values are bound to its end; the caller holds mutex_.
  template <class OnRow>
  int run(sqlite3_stmt* statement, OnRow&& onRow);
  // One write in its own immediate transaction; *changes receives the rows it touched.
  template <class Bind>
  int write(std::size_t index, Bind&& bind, int* changes);
  // The status for a failed SQLite call; closes the connection when the file itself is suspect.
  KeychainStatus failed(int code);

  static void afterForkInChild();
  static int retryWhileBusy(void* database, int attempt);

  ForkSafeMutex mutex_{[this] { lostAtFork_ = true; }};
  bool lostAtFork_ = false;
  sqlite3* db_ = nullptr;
  static constexpr std::size_t statementCount = 45;
  std::array<sqlite3_stmt*, statementCount> statements_{};
  std::chrono::steady_clock::time_point busySince_;
};

}  // namespace kestrune::platform
