/*
 * Inserts generated entries for one user through a single prepared statement inside one
 * transaction, committed only after the last row.
 */
#include "vault/SeedEntries.h"

#include <QDateTime>

#include "platform/wire/WireCodec.h"
#include "vault/Sqlite.h"

namespace vault {

void seedEntries(const QString& dbPath, std::int32_t userId, int count, const QString& cipherText) {
  Database db(dbPath);
  Transaction transaction(db);
  Statement insert(db,
                   "INSERT INTO entries (UserID, GroupID, Title, LoginAccount, LoginPass, WebURL, Note, "
                   "EntryDate, Favourite) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
  for (int i = 0; i < count; ++i) {
    // Entry 7 gets group 101, title Account-7, a time 420 s after the start and favourite 0, since
    // 7 % 5 is 2.
    insert.bind(1, std::int64_t{userId})
        .bind(2, std::int64_t{100 + i % 3})
        .bind(3, QStringLiteral("Account-%1").arg(i))
        .bind(4, QStringLiteral("user%1").arg(i))
        .bind(5, cipherText)
        .bind(6, QStringLiteral("https://site%1.example").arg(i))
        .bind(7, QStringLiteral("note %1").arg(i))
        .bind(8, wire::dateTimeToWire(start.addSecs(i * 60)))
        .bind(9, std::int64_t{i % 5 == 0});
    insert.run();
    // The reset lets the next row bind into the same prepared statement.
    insert.reset();
  }
  transaction.commit();
}

}  // namespace vault
