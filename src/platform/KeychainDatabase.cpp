/*
 * Keeps keychain items in one SQLite table, generic_password, with one row per service and account
 * pair. Each public operation takes mutex_, opens the connection lazily through open(), and runs
 * one statement through run(), which caches prepared statements by their SQL text. SQLite result
 * codes become keychain statuses through failed(), which also drops the connection when the file
 * itself looks bad, so the next call reopens it. whereClause and bindMatch turn a Match into SQL
 * and bindings, and they must agree on the order of the placeholders.
 */
#include "platform/KeychainDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DataDirectory.h"

namespace kestrune::platform {

namespace {

// How long a statement keeps retrying while another process holds the write lock before
// SQLITE_BUSY comes back and is reported as busy.
constexpr int busyTimeoutMs = 10'000;
constexpr const char* databaseName = "keychain.db";

KeychainStatus statusOf(int code) {
  // Extended result codes keep their detail in the upper bits, so masking to the low byte sorts
  // each one under its primary code; for example, SQLITE_IOERR_WRITE counts as SQLITE_IOERR and so
  // as ioError.
  switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return keychainStatus::success;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return keychainStatus::busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return keychainStatus::damaged;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      return keychainStatus::notAvailable;
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PROTOCOL:
      return keychainStatus::ioError;
    default:
      return keychainStatus::internalError;
  }
}

// Statuses after which the file itself is suspect: the next call opens it afresh.
bool dropsConnection(KeychainStatus status) {
  return status == keychainStatus::damaged || status == keychainStatus::notAvailable ||
         status == keychainStatus::ioError;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on the caller's
// string staying alive. The explicit length also keeps any embedded NUL bytes.
int bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT);
}

int bindData(sqlite3_stmt* statement, int index, const KeychainData& data) {
  // A null pointer would bind NULL, not an empty value.
  if (data.empty()) return sqlite3_bind_zeroblob(statement, index, 0);
  return sqlite3_bind_blob(statement, index, data.data(), static_cast<int>(data.size()),
                           SQLITE_TRANSIENT);
}

// A NULL column gives an empty string. Reading the text before asking for its byte count follows
// SQLite's rule for getting a length that matches the returned pointer.
std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
              : std::string();
}

KeychainData columnData(sqlite3_stmt* statement, int column) {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
  // An empty blob comes back as a null pointer, so it reads as empty data.
  if (!bytes) return {};
  return KeychainData(bytes, bytes + sqlite3_column_bytes(statement, column));
}

// " WHERE service = ? AND account = ?" for the fields the match holds; binds them from index 1.
std::string whereClause(const KeychainDatabase::Match& match) {
  // With both fields the clause is " WHERE service = ? AND account = ?", with only an account it
  // is " WHERE account = ?", and with neither it is empty, so the statement covers every row.
  std::string clause;
  if (match.service) clause += " WHERE service = ?";
  if (match.account) clause += match.service ? " AND account = ?" : " WHERE account = ?";
  return clause;
}

// Binds in the same order whereClause writes the placeholders and stops at the first failing code.
// The first index is a parameter so that replaceData can put its data at 1 and the match after it.
int bindMatch(sqlite3_stmt* statement, const KeychainDatabase::Match& match, int first) {
  int index = first;
  if (match.service) {
    if (int code = bindText(statement, index++, *match.service); code != SQLITE_OK) return code;
  }
  if (match.account) return bindText(statement, index, *match.account);
  return SQLITE_OK;
}

}  // namespace

KeychainDatabase& KeychainDatabase::shared() {
  static auto* instance = new KeychainDatabase();  // never destroyed: used until the process ends
  return *instance;
}

KeychainStatus KeychainDatabase::open() {
  // A connection is tied to the process that opened it, and it is recognized here by comparing the
  // recorded pid with the current one.
  if (db_ && openedBy_ != ::getpid()) {
    // Inherited across fork(): a connection must not be shared between processes, and closing it
    // here could disturb the parent's locks, so it is left alone.
    db_ = nullptr;
    // Cached statements belong to the abandoned connection, so they are forgotten without being
    // finalized.
    statements_.clear();
  }
  if (db_) return keychainStatus::success;

  const std::string directory = DataDirectory::current();
  // The folder may be missing or may have been moved since the last open, so it is checked on
  // every fresh open.
  if (!DataDirectory::ensure(directory)) return keychainStatus::notAvailable;
  const std::string path = directory + "/" + databaseName;
  // Created here so that it never exists with a wider mode; SQLite gives its -wal and -shm files
  // the same mode.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return keychainStatus::notAvailable;
  ::close(fd);

  sqlite3* db = nullptr;
  // No SQLITE_OPEN_CREATE flag is passed, because the file was made just above. NOMUTEX leaves
  // locking to mutex_, which every caller holds.
  int code =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (code == SQLITE_OK) code = sqlite3_busy_timeout(db, busyTimeoutMs);
  // The setup steps run in order and stop at the first failure. The table statement is idempotent,
  // so running it on every open is harmless.
  for (const char* setup :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
        "CREATE TABLE IF NOT EXISTS generic_password (service TEXT NOT NULL, account TEXT NOT "
        "NULL, data BLOB NOT NULL, UNIQUE (service, account))"}) {
    if (code != SQLITE_OK) break;
    code = sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
  }
  if (code != SQLITE_OK) {
    // sqlite3_close_v2 accepts the null handle left when opening failed before a connection was
    // made.
    sqlite3_close_v2(db);
    return failed(code);
  }
  db_ = db;
  openedBy_ = ::getpid();
  return keychainStatus::success;
}

void KeychainDatabase::close() {
  // Statements are finalized before the connection closes; otherwise sqlite3_close_v2 would only
  // defer the close until they were.
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

int KeychainDatabase::run(const std::string& sql, const Binder& bind, const RowReader& onRow) {
  // operator[] inserts a null entry, so a failed prepare erases it. A later call then retries
  // preparing instead of finding a null statement.
  auto& statement = statements_[sql];
  if (!statement) {
    const int code = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
      statements_.erase(sql);
      return code;
    }
  }
  int code = bind(statement);
  // A failed bind skips stepping. Otherwise the statement steps until SQLITE_DONE or an error,
  // handing each row to onRow.
  while (code == SQLITE_OK || code == SQLITE_ROW) {
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW && onRow) onRow(statement);
  }
  // Resetting and clearing bindings leaves the cached statement ready for its next use; DONE is
  // then reported as plain success.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

KeychainStatus KeychainDatabase::failed(int code) {
  const auto status = statusOf(code);
  if (dropsConnection(status)) close();
  // failed() is only reached after a call that did not succeed, so a code that maps to success,
  // such as a stray SQLITE_ROW, is reported as internalError.
  return status == keychainStatus::success ? keychainStatus::internalError : status;
}

KeychainStatus KeychainDatabase::insert(const std::string& service, const std::string& account,
                                        const KeychainData& data) {
  std::lock_guard lock(mutex_);
  if (auto status = open(); status != keychainStatus::success) return status;
  const int code = run(
      "INSERT INTO generic_password (service, account, data) VALUES (?, ?, ?)",
      [&](sqlite3_stmt* statement) {
        int result = bindText(statement, 1, service);
        if (result == SQLITE_OK) result = bindText(statement, 2, account);
        if (result == SQLITE_OK) result = bindData(statement, 3, data);
        return result;
      },
      nullptr);
  if (code == SQLITE_OK) return keychainStatus::success;
  // The UNIQUE (service, account) constraint turns a second insert of the same pair into
  // duplicateItem, and the connection stays open.
  if ((code & 0xff) == SQLITE_CONSTRAINT) return keychainStatus::duplicateItem;
  return failed(code);
}

KeychainStatus KeychainDatabase::find(const Match& match, bool all, bool withData,
                                      std::vector<Row>* rows) {
  std::lock_guard lock(mutex_);
  if (auto status = open(); status != keychainStatus::success) return status;
  const bool existenceOnly = rows == nullptr;
  // For example, service "s", all, and no data give "SELECT service, account FROM generic_password
  // WHERE service = ? ORDER BY rowid". A nil rows pointer instead gives "SELECT 1 ... LIMIT 1",
  // whatever all says.
  const std::string columns = existenceOnly ? "1"
                              : withData    ? "service, account, data"
                                            : "service, account";
  const std::string sql = "SELECT " + columns + " FROM generic_password" + whereClause(match) +
                          " ORDER BY rowid" + (all && !existenceOnly ? "" : " LIMIT 1");
  std::size_t found = 0;
  const int code = run(
      sql, [&](sqlite3_stmt* statement) { return bindMatch(statement, match, 1); },
      [&](sqlite3_stmt* statement) {
        ++found;
        if (existenceOnly) return;
        rows->push_back({columnText(statement, 0), columnText(statement, 1),
                         withData ? columnData(statement, 2) : KeychainData()});
      });
  if (code != SQLITE_OK) {
    // Rows read before the failure are dropped, so the caller never sees a partial result.
    if (rows) rows->clear();
    return failed(code);
  }
  return found == 0 ? keychainStatus::itemNotFound : keychainStatus::success;
}

KeychainStatus KeychainDatabase::replaceData(const Match& match, const KeychainData& data) {
  std::lock_guard lock(mutex_);
  if (auto status = open(); status != keychainStatus::success) return status;
  const int code = run(
      "UPDATE generic_password SET data = ?" + whereClause(match),
      [&](sqlite3_stmt* statement) {
        const int result = bindData(statement, 1, data);
        return result == SQLITE_OK ? bindMatch(statement, match, 2) : result;
      },
      nullptr);
  if (code != SQLITE_OK) return failed(code);
  // sqlite3_changes counts the rows the last statement on this connection changed, so zero means
  // no item matched.
  return sqlite3_changes(db_) == 0 ? keychainStatus::itemNotFound : keychainStatus::success;
}

KeychainStatus KeychainDatabase::erase(const Match& match) {
  std::lock_guard lock(mutex_);
  if (auto status = open(); status != keychainStatus::success) return status;
  const int code = run(
      "DELETE FROM generic_password" + whereClause(match),
      [&](sqlite3_stmt* statement) { return bindMatch(statement, match, 1); }, nullptr);
  if (code != SQLITE_OK) return failed(code);
  return sqlite3_changes(db_) == 0 ? keychainStatus::itemNotFound : keychainStatus::success;
}

void KeychainDatabase::moveTo(std::string directory) {
  // Closing under the mutex ensures no running operation still uses the old folder's connection
  // when the directory changes.
  std::lock_guard lock(mutex_);
  close();
  DataDirectory::set(std::move(directory));
}

}  // namespace kestrune::platform
