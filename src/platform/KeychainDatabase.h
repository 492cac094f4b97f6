#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Keychain.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kestrune::platform {

// The SQLite file behind Keychain: one connection per process, opened on first use and guarded
// by a mutex. A single guarded connection keeps the threads of the process from stepping on one
// another without a connection per host thread (threads come and go; their connections would
// linger) and lets a new location take effect at once; every operation is one short statement,
// so the mutex costs little. Other processes get their own connections; WAL and the busy time-out
// keep them apart, and each statement commits on its own, atomically and durably.
class KeychainDatabase {
 public:
  struct Row {
    std::string service;
    std::string account;
    KeychainData data;
  };
  // An absent field matches every item.
  struct Match {
    std::optional<std::string> service;
    std::optional<std::string> account;
  };

  static KeychainDatabase& shared();

  KeychainStatus insert(const std::string& service, const std::string& account,
                        const KeychainData& data);
  // rows == nullptr asks only whether something matches.
  KeychainStatus find(const Match& match, bool all, bool withData, std::vector<Row>* rows);
  KeychainStatus replaceData(const Match& match, const KeychainData& data);
  KeychainStatus erase(const Match& match);

  // Closes the connection; the next operation opens the database in the new folder.
  void moveTo(std::string directory);

  KeychainDatabase(const KeychainDatabase&) = delete;
  KeychainDatabase& operator=(const KeychainDatabase&) = delete;

 private:
  KeychainDatabase() = default;

  using Binder = std::function<int(sqlite3_stmt*)>;
  using RowReader = std::function<void(sqlite3_stmt*)>;

  KeychainStatus open();
  void close();
  // Runs one cached statement to its end; the caller holds mutex_.
  int run(const std::string& sql, const Binder& bind, const RowReader& onRow);
  // The status for a failed SQLite call; closes the connection when the file itself is suspect.
  KeychainStatus failed(int code);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  pid_t openedBy_ = 0;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace kestrune::platform
