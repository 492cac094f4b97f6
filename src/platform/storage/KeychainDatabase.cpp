/*
 * Stores generic-password items in one SQLite table, opened lazily under DataDirectory::current()
 * and shared by every call behind one mutex. Each statement has a fixed slot number from which its
 * SQL is built, and it is prepared on first use and then kept. Writes run inside BEGIN IMMEDIATE,
 * so that another process's write is waited out through the busy handler; reads run as single
 * statements. A failure that makes the file suspect closes the connection and its statements, and
 * the next call reopens them. After fork, the child forgets the parent's connection without
 * closing it.
 */
#include "platform/storage/KeychainDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <thread>

#include "platform/storage/DataDirectory.h"
#include "platform/threads/ForkHandlers.h"

namespace kestrune::platform {

namespace {

// How long a call waits for another process's write, and how often it tries again meanwhile:
// short, equal steps, so that no waiter falls behind newcomers as a growing back-off would make it.
constexpr auto busyTimeout = std::chrono::seconds(10);
// Ten seconds in steps of 250 microseconds allows up to 40000 retries before a call gives up with
// busy.
constexpr auto busyStep = std::chrono::microseconds(250);
constexpr const char* databaseName = "keychain.db";

// Every statement has a fixed place in the table of prepared statements.
constexpr std::size_t beginIndex = 0;
constexpr std::size_t commitIndex = 1;
constexpr std::size_t rollbackIndex = 2;
constexpr std::size_t insertIndex = 3;
constexpr std::size_t upsertIndex = 4;
// Updates take slots 5 to 8 and deletes take 9 to 12, one slot for each where clause.
constexpr std::size_t updateBase = 5;  // + the where clause's index
constexpr std::size_t deleteBase = 9;
// Example: Columns value 2, all set, service only gives 13 + (2 * 2 + 1) * 4 + 1 = 34. The Columns
// value must match its entry in selectedColumns.
constexpr std::size_t selectBase = 13;  // + ((columns * 2 + all) * 4 + where)

// Indexed by whereIndex: bit 1 stands for service and bit 2 for account.
constexpr const char* whereClauses[] = {"", " WHERE service = ?", " WHERE account = ?",
                                        " WHERE service = ? AND account = ?"};
constexpr const char* selectedColumns[] = {"1", "service, account", "service, account, data",
                                           "data"};

// For example, a match on account alone gives 2, and on both fields gives 3.
std::size_t whereIndex(const KeychainDatabase::Match& match) {
  return (match.service ? 1 : 0) + (match.account ? 2 : 0);
}

std::size_t selectIndex(KeychainDatabase::Columns columns, bool all,
                        const KeychainDatabase::Match& match) {
  return selectBase + (static_cast<std::size_t>(columns) * 2 + (all ? 1 : 0)) * 4 +
         whereIndex(match);
}

// Builds the SQL for a slot, reversing the slot arithmetic above.
std::string sqlOf(std::size_t index) {
  switch (index) {
    case beginIndex:
      return "BEGIN IMMEDIATE";
    case commitIndex:
      return "COMMIT";
    case rollbackIndex:
      return "ROLLBACK";
    case insertIndex:
      return "INSERT INTO generic_password (service, account, data) VALUES (?, ?, ?)";
    case upsertIndex:
      return "INSERT INTO generic_password (service, account, data) VALUES (?, ?, ?) ON CONFLICT "
             "(service, account) DO UPDATE SET data = excluded.data";
    default:
      break;
  }
  if (index < deleteBase) {
    return std::string("UPDATE generic_password SET data = ?") + whereClauses[index - updateBase];
  }
  if (index < selectBase) {
    return std::string("DELETE FROM generic_password") + whereClauses[index - deleteBase];
  }
  const std::size_t select = index - selectBase;
  // Tracing slot 34: select is 21, (21 / 4) % 2 = 1 selects all rows, 21 / 8 = 2 picks the
  // columns, and 21 % 4 = 1 picks the service clause.
  const bool all = (select / 4) % 2 == 1;
  // The rowid order makes a one-item search return the matching row with the lowest rowid.
  return std::string("SELECT ") + selectedColumns[select / 8] + " FROM generic_password" +
         whereClauses[select % 4] + " ORDER BY rowid" + (all ? "" : " LIMIT 1");
}

KeychainStatus statusOf(int code) {
  // The low byte reduces an extended code to its primary code, for example any SQLITE_IOERR
  // variant to SQLITE_IOERR.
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
  // busy and internalError keep the connection open.
  return status == keychainStatus::damaged || status == keychainStatus::notAvailable ||
         status == keychainStatus::ioError;
}

// Bound without a copy: every statement is reset before the call that bound it returns.
int bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_STATIC);
}

int bindData(sqlite3_stmt* statement, int index, KeychainDatabase::Bytes data) {
  // A null pointer would bind NULL, not an empty value.
  if (data.empty()) return sqlite3_bind_zeroblob(statement, index, 0);
  return sqlite3_bind_blob(statement, index, data.data(), static_cast<int>(data.size()),
                           SQLITE_STATIC);
}

// A NULL column gives an empty string; the byte count is used, so embedded zero bytes are kept.
std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
              : std::string();
}

KeychainData columnData(sqlite3_stmt* statement, int column) {
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
  // A zero-length blob comes back as a null pointer, which gives empty data.
  if (!bytes) return {};
  return KeychainData(bytes, bytes + sqlite3_column_bytes(statement, column));
}

// Binds the fields the match holds, from index first on.
int bindMatch(sqlite3_stmt* statement, const KeychainDatabase::Match& match, int first) {
  // Parameters are numbered consecutively: service and account take first and first + 1, and
  // account alone takes first.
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

KeychainDatabase::KeychainDatabase() {
  // Runs afterForkInChild in the child after each fork.
  ForkHandlers::add(ForkHandlers::Slot::keychain, {.child = &afterForkInChild});
}

void KeychainDatabase::afterForkInChild() {
  auto& database = shared();
  // A connection must not be shared between processes, and closing the copy could disturb the
  // parent's locks: it is left alone, and the child's next call opens its own.
  database.db_ = nullptr;
  // The statements belong to the abandoned connection, so they are dropped without being
  // finalized; statement() prepares them again.
  database.statements_.fill(nullptr);
}

// Called by SQLite while the file is locked. Attempt 0 starts the clock in busySince_, and
// returning 0 after busyTimeout makes the step fail with SQLITE_BUSY, which becomes the busy
// status.
int KeychainDatabase::retryWhileBusy(void* database, int attempt) {
  auto& since = static_cast<KeychainDatabase*>(database)->busySince_;
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) since = now;
  if (now - since >= busyTimeout) return 0;
  std::this_thread::sleep_for(busyStep);
  return 1;
}

KeychainStatus KeychainDatabase::open() {
  // While lostAtFork_ is set, every call fails without touching the file.
  if (lostAtFork_) return keychainStatus::notAvailable;
  if (db_) return keychainStatus::success;

  const std::string directory = DataDirectory::current();
  if (!DataDirectory::ensure(directory)) return keychainStatus::notAvailable;
  const std::string path = directory + "/" + databaseName;
  // Created here so that it never exists with a wider mode; SQLite gives its -wal and -shm files
  // the same mode.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return keychainStatus::notAvailable;
  ::close(fd);

  sqlite3* db = nullptr;
  int code =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (code == SQLITE_OK) code = sqlite3_busy_handler(db, &retryWhileBusy, this);
  const std::string limitWal = "PRAGMA journal_size_limit=" + std::to_string(walSizeLimit);
  // The setup steps run in order and stop at the first failure, so the table is created only after
  // WAL mode and full sync are set.
  for (const char* setup :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", limitWal.c_str(),
        "CREATE TABLE IF NOT EXISTS generic_password (service TEXT NOT NULL, account TEXT NOT "
        "NULL, data BLOB NOT NULL, UNIQUE (service, account))"}) {
    if (code != SQLITE_OK) break;
    code = sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
  }
  if (code != SQLITE_OK) {
    // A failed open can still leave a handle, and close_v2 also accepts null.
    sqlite3_close_v2(db);
    // db_ is still null here, so a close() from failed() only finalizes statements.
    return failed(code);
  }
  db_ = db;
  return keychainStatus::success;
}

void KeychainDatabase::close() {
  // Every statement is finalized before the connection closes, and empty slots are harmless to
  // finalize.
  for (auto*& statement : statements_) {
    sqlite3_finalize(statement);
    statement = nullptr;
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// code is written only when a prepare is attempted, so callers start it at SQLITE_OK.
sqlite3_stmt* KeychainDatabase::statement(std::size_t index, int* code) {
  auto& prepared = statements_[index];
  if (!prepared) {
    const std::string sql = sqlOf(index);
    *code = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    if (*code != SQLITE_OK) prepared = nullptr;
  }
  return prepared;
}

template <class OnRow>
int KeychainDatabase::run(sqlite3_stmt* statement, OnRow&& onRow) {
  int code = SQLITE_ROW;
  while (code == SQLITE_ROW) {
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW) onRow(statement);
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  // Reaching the end of the rows counts as success; any other code passes through.
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

template <class Bind>
int KeychainDatabase::write(std::size_t index, Bind&& bind, int* changes) {
  const auto noRows = [](sqlite3_stmt*) {};
  int code = SQLITE_OK;
  auto* begin = statement(beginIndex, &code);
  if (!begin) return code;
  // The write lock is taken before anything is read, so that waiting for another process's
  // write goes through the busy handler instead of failing on a stale snapshot.
  if (code = run(begin, noRows); code != SQLITE_OK) return code;
  auto* change = statement(index, &code);
  if (change) {
    code = bind(change);
    // A failed bind still resets the statement so that it can be reused.
    code = code == SQLITE_OK ? run(change, noRows) : (sqlite3_reset(change), code);
    sqlite3_clear_bindings(change);
  }
  if (code == SQLITE_OK) {
    *changes = sqlite3_changes(db_);
    auto* commit = statement(commitIndex, &code);
    if (commit) code = run(commit, noRows);
  }
  // Autocommit being off means a transaction is still open, for example after a failed change or a
  // busy COMMIT.
  if (code != SQLITE_OK && !sqlite3_get_autocommit(db_)) {
    int ignored = SQLITE_OK;
    // The rollback's own result is ignored, so the first failure is what gets reported.
    if (auto* rollback = statement(rollbackIndex, &ignored)) run(rollback, noRows);
  }
  return code;
}

KeychainStatus KeychainDatabase::failed(int code) {
  const auto status = statusOf(code);
  if (dropsConnection(status)) close();
  // A code that maps to success still becomes internalError, so a failure path never reports
  // success.
  return status == keychainStatus::success ? keychainStatus::internalError : status;
}

KeychainStatus KeychainDatabase::insert(std::string_view service, std::string_view account,
                                        Bytes data, OnDuplicate onDuplicate) {
  std::lock_guard lock(mutex_);
  if (auto status = open(); status != keychainStatus::success) return status;
  int changes = 0;
  const int code = write(
      onDuplicate == OnDuplicate::fail ? insertIndex : upsertIndex,
      [&](sqlite3_stmt* statement) {
        int result = bindText(statement, 1, service);
        if (result == SQLITE_OK) result = bindText(statement, 2, account);
        if (result == SQLITE_OK) result = bindData(statement, 3, data);
        return result;
      },
      &changes);
  if (code == SQLITE_OK) return keychainStatus::success;
  // In plain insert mode, the UNIQUE (service, account) constraint means the item exists.
  if ((code & 0xff) == SQLITE_CONSTRAINT) return keychainStatus::duplicateItem;
  return failed(code);
}

KeychainStatus KeychainDatabase::find(const Match& match, bool all, Columns columns,
                                      std::vector<Row>* rows) {
  std::lock_guard lock(mutex_);
  if (auto status = open(); status != keychainStatus::success) return status;
  // Without a place for rows, the search only checks existence.
  if (!rows) columns = Columns::none;
  const bool existenceOnly = columns == Columns::none;
  int code = SQLITE_OK;
  // An existence check always uses LIMIT 1, so it stops at the first match.
  auto* select = statement(selectIndex(columns, all && !existenceOnly, match), &code);
  if (!select) return failed(code);
  std::size_t found = 0;
  code = bindMatch(select, match, 1);
  if (code == SQLITE_OK) {
    code = run(select, [&](sqlite3_stmt* statement) {
      ++found;
      if (columns == Columns::data) {
        // Data-only rows leave service and account empty.
        rows->push_back({{}, {}, columnData(statement, 0)});
      } else if (!existenceOnly) {
        rows->push_back(
            {columnText(statement, 0), columnText(statement, 1),
             columns == Columns::attributesAndData ? columnData(statement, 2) : KeychainData()});
      }
    });
  } else {
    // No step ran, so only the bindings need clearing.
    sqlite3_clear_bindings(select);
  }
  if (code != SQLITE_OK) {
    // Rows gathered before the failure are discarded.
    if (rows) rows->clear();
    return failed(code);
  }
  return found == 0 ? keychainStatus::itemNotFound : keychainStatus::success;
}

KeychainStatus KeychainDatabase::replaceData(const Match& match, Bytes data) {
  std::lock_guard lock(mutex_);
  if (auto status = open(); status != keychainStatus::success) return status;
  int changes = 0;
  const int code = write(
      updateBase + whereIndex(match),
      [&](sqlite3_stmt* statement) {
        // Data takes parameter 1, so the match fields start at 2.
        const int result = bindData(statement, 1, data);
        return result == SQLITE_OK ? bindMatch(statement, match, 2) : result;
      },
      &changes);
  if (code != SQLITE_OK) return failed(code);
  // No matching row is itemNotFound, even though the empty transaction committed.
  return changes == 0 ? keychainStatus::itemNotFound : keychainStatus::success;
}

KeychainStatus KeychainDatabase::erase(const Match& match) {
  std::lock_guard lock(mutex_);
  if (auto status = open(); status != keychainStatus::success) return status;
  int changes = 0;
  const int code = write(
      deleteBase + whereIndex(match),
      [&](sqlite3_stmt* statement) { return bindMatch(statement, match, 1); }, &changes);
  if (code != SQLITE_OK) return failed(code);
  return changes == 0 ? keychainStatus::itemNotFound : keychainStatus::success;
}

void KeychainDatabase::moveTo(std::string directory) {
  std::lock_guard lock(mutex_);
  // After a fork the inherited connection is left alone rather than closed.
  if (!lostAtFork_) close();
  // Takes effect at the next open(), which reads DataDirectory::current().
  DataDirectory::set(std::move(directory));
}

}  // namespace kestrune::platform
