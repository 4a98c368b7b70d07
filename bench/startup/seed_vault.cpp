// Seeds a stand-in vault database for the start-up figures: one verified, active account whose login
// the window accepts, holding <count> entries.
//   km_seed_vault <database> <outbox folder> <e-mail> <password> <count>
#include <QString>
#include <cstdio>
#include <exception>

#include "common/unit_Encryption.h"
#include "vault/SeedEntries.h"
#include "vault/Sqlite.h"
#include "vault/VaultService.h"

int main(int argc, char* argv[]) {
  if (argc != 6) {
    std::fputs("usage: km_seed_vault <database> <outbox folder> <e-mail> <password> <count>\n", stderr);
    return 2;
  }
  const QString dbPath = QString::fromLocal8Bit(argv[1]);
  const QString outbox = QString::fromLocal8Bit(argv[2]);
  const QString email = QString::fromLocal8Bit(argv[3]);
  const QString password = QString::fromLocal8Bit(argv[4]);
  bool countOk = false;
  const int count = QString::fromLocal8Bit(argv[5]).toInt(&countOk);
  if (!countOk || count < 0) {
    std::fprintf(stderr, "km_seed_vault: the count must be a number of entries, not \"%s\"\n", argv[5]);
    return 2;
  }
  try {
    vault::AccountDetails account;
    account.firstName = QStringLiteral("Bench");
    account.lastName = QStringLiteral("User");
    account.email = email;
    account.digest = EncryptPWD(email, password);
    std::int32_t userId = 0;
    {
      vault::VaultService service(dbPath, outbox);
      const vault::CreateAccountResult created = service.createAccount(account);
      if (!created.created) {
        std::fprintf(stderr, "km_seed_vault: no new account for %s (is the database fresh?)\n", argv[3]);
        return 1;
      }
      userId = created.userId;
    }
    // The activation code is the outbox's business; the seed marks the account verified directly.
    vault::Database db(dbPath);
    vault::Statement(db, "UPDATE accounts SET Verified = 1 WHERE UserID = ?1")
        .bind(1, std::int64_t{userId})
        .run();
    vault::seedEntries(dbPath, userId, count, EncryptData(QStringLiteral("Seeded#Pass12")));
    std::printf("account %d (%s) holds %d entries\n", userId, argv[3], count);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "km_seed_vault: %s\n", e.what());
    return 1;
  }
}
