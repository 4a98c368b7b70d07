/*
 * Wraps one SQLite connection. Database opens the file and turns errors into SqliteError through
 * fail(). Statement prepares SQL on that connection, binds parameters, steps and reads columns.
 * Transaction brackets writes with BEGIN IMMEDIATE and rolls back on scope exit unless commit()
 * ran. Statements and transactions keep a reference to their Database, which must outlive them.
 */
#include "vault/Sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "vault/OwnerOnly.h"

namespace vault {

Database::Database(const QString& path) {
  // SQLite gives the -wal, -shm and -journal files it makes the main file's permissions, so a file
  // made for its owner alone first keeps them all so; those an earlier run left are tightened.
  if (const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0)
    ::close(fd);  // a failure is SQLite's to report, below
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) keepToOwner(path + QLatin1String(suffix));
  // SQLITE_OPEN_NOMUTEX leaves the connection without SQLite's own serialization, so one Database
  // must not be used from two threads at once.
  const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still give a handle, whose message is more precise; sqlite3_close accepts
    // null, so both cases close it here before throwing.
    const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError("cannot open " + path.toStdString() + ": " + reason);
  }
  // A statement that meets a lock held by another connection retries for up to five seconds before
  // failing with SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() {
  sqlite3_close(db_);
}

void Database::fail(const char* what) const {
  throw SqliteError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

void Database::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("SQL failed");
}

// Both this and changes() describe the last statement run on this connection, whichever Statement
// ran it.
std::int64_t Database::lastInsertId() const {
  return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
  return sqlite3_changes(db_);
}

Statement::Statement(Database& db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK)
    db.fail("cannot prepare a statement");
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because utf8 is destroyed when bind()
  // returns; the explicit size keeps embedded zero bytes.
  if (sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    db_.fail("cannot bind a value");
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.fail("cannot bind a value");
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.fail("cannot bind a value");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any result besides ROW and DONE throws; fail() never returns, so no value follows it.
  db_.fail("statement failed");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  // Clearing sets every parameter back to NULL, so a reused statement must bind all of them again.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

QString Statement::text(int column) const {
  // sqlite3_column_text is called before sqlite3_column_bytes, so the count is of the UTF-8 text;
  // a NULL column gives a null pointer and zero bytes, read as empty.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column));
}

QByteArray Statement::utf8(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return QByteArray(data, sqlite3_column_bytes(stmt_, column));
}

QByteArrayView Statement::utf8View(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The view points into SQLite's own buffer, which a step, reset or finalize may free.
  return QByteArrayView(data, sqlite3_column_bytes(stmt_, column));
}

Transaction::Transaction(Database& db) : db_(db) {
  // A failed BEGIN throws from the constructor, so no destructor runs and no rollback is sent.
  db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  // The rollback's result is ignored, as a destructor must not throw.
  if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // done_ is set only after COMMIT succeeds; when it throws, the destructor still rolls back.
  done_ = true;
}

}  // namespace vault
