#pragma once
// A thin RAII layer over the SQLite C API: one connection, prepared statements with bound
// parameters only, and transactions that roll back unless committed.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace vault {

class SqliteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Database {
 public:
  // Opens or creates the file; it and its side files are readable by their owner alone.
  explicit Database(const QString& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const char* sql);  // statements without parameters (schema, pragmas)
  std::int64_t lastInsertId() const;
  int changes() const;
  sqlite3* handle() const { return db_; }
  [[noreturn]] void fail(const char* what) const;

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Database& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, as in SQL.
  Statement& bind(int index, const QString& value);
  Statement& bind(int index, std::int64_t value);
  Statement& bindNull(int index);
  bool step();   // true while a row is available
  void run();    // steps a statement that answers no rows
  void reset();  // ready to run again with new values

  bool isNull(int column) const;
  std::int64_t integer(int column) const;
  QString text(int column) const;
  QByteArray utf8(int column) const;  // the stored bytes of a text column
  // The same bytes in place, valid until the statement steps again.
  QByteArrayView utf8View(int column) const;

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Transaction {
 public:
  explicit Transaction(Database& db);  // BEGIN IMMEDIATE: takes the write lock at once
  ~Transaction();                      // rolls back unless committed
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace vault
