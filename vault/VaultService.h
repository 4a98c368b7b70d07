#pragma once
// What the stand-in vault service does: accounts (sign-up, activation, login, password change and
// reset) and password entries, kept in one SQLite file. Account passwords are kept only as salted
// slow hashes of the digests the client sends; entry passwords only as its cipher text. Every
// change is one transaction; all SQL is parameterised. Safe to call from several threads: calls
// run one at a time, except the hashing, which runs outside the lock. A call looks its address up
// before it hashes, and nothing is written before a hash, so a call that will hash can be told
// apart beforehand (the would* calls) and run in a lane of its own.
#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/wire/WireCodec.h"
#include "vault/Outbox.h"
#include "vault/Sqlite.h"
#include "vault/WrongPasswords.h"

namespace vault {

// Bounds on guessing one-time codes, per address.
constexpr int kCodeTries = 5;          // wrong tries that void a code
constexpr int kWrongCodesPerDay = 10;  // wrong codes within 24 hours, across codes
constexpr int kMailsPerHour = 3;       // reset mails, and activation mails, within an hour

// The wall clock, in seconds since 1970, by which the bounds above count. Tests put one of their own
// in its place to look a day ahead without waiting; nullptr restores the system's. Answers the one it
// replaced.
using WallClock = std::int64_t (*)();
WallClock setWallClock(WallClock clock);

// Raised by a password check for an account whose wrong-password budget is spent: nothing was
// checked or changed. `wait`: until the budget has room again.
struct BudgetSpent : std::runtime_error {
  explicit BudgetSpent(std::chrono::steady_clock::duration wait)
      : std::runtime_error("the account's wrong-password budget is spent"), wait(wait) {}
  std::chrono::steady_clock::duration wait;
};

struct AccountDetails {
  QString company, title, firstName, lastName, email, digest, mobile, phone;
  QString addressLine1, addressLine2, city, county, postCode, country;
  std::int32_t userTypeId = 0;
};

struct CreateAccountResult {
  bool ok = false;
  bool created = false;
  bool existing = false;
  std::int32_t userId = 0;
};

struct Entry {
  std::int32_t itemId = 0;
  std::int32_t userId = 0;
  std::int32_t groupId = 0;
  QString title, loginAccount, loginPass, webUrl, note;
  QDateTime entryDate;
  bool favourite = false;
};

class VaultService {
 public:
  // Opens or creates the database (WAL, full sync) and the outbox; raises on failure. A database
  // of the version before hashing is migrated, every account in one transaction.
  VaultService(const QString& dbPath, const QString& outboxDir, WrongPasswordLimits wrongPasswords = {});

  // A new account is active and unverified; its activation code goes to the outbox. An address
  // that has an account answers existing (and its code again while it is unverified, at most
  // kMailsPerHour activation mails an hour). Addresses without "@" or with a control character
  // are refused by every account method.
  CreateAccountResult createAccount(const AccountDetails& details);
  // One row (FirstName, LastName, LoginEmail, Phone, Verified, Active, UserID) for matching
  // credentials, none otherwise. Addresses match without regard to the case of A-Z. A wrong digest
  // counts against the address's wrong-password budget; once that is spent, login, verify and
  // changePassword raise BudgetSpent without checking the digest. With an allowance that covers
  // the account, its wrong digests count there instead and the budget is not asked.
  DataTable login(const QString& email, const QString& digest, OwnAllowance* own = nullptr);
  // A wrong code counts against kWrongCodesPerDay; kCodeTries of them replace the code.
  bool verify(const QString& email, const QString& digest, const QString& code, OwnAllowance* own = nullptr);
  bool changePassword(std::int32_t userId, const QString& email, const QString& digest,
                      const QString& newDigest, OwnAllowance* own = nullptr);
  // At most kMailsPerHour reset mails an hour; past that false, and nothing is written.
  bool requestReset(const QString& email);
  // A reset code works once; kCodeTries wrong tries void it; wrong codes count as for verify. A
  // reset empties the account's wrong-password budget.
  bool resetPassword(const QString& email, const QString& code, const QString& newDigest);
  bool setActive(const QString& email, bool active);
  // The account of that address, if it has one.
  std::optional<std::int32_t> userIdOf(const QString& email);

  // The user's entries in the eleven columns of the client's list; with a sink, each row frame goes
  // to it as soon as it is full.
  wire::RowFrames listEntries(std::int32_t userId, wire::RowFrameSink sink = {});
  std::optional<std::int32_t> createEntry(const Entry& entry);  // the new ItemID
  bool editEntry(const Entry& entry);
  bool deleteEntry(std::int32_t itemId, std::int32_t userId);

  DataTable countries();
  DataTable userTypes();
  const WrongPasswordLimits& wrongPasswordLimits() const { return wrongPasswords_.limits(); }

  // Whether the call of that name would hash now; each is one look-up and no hash. A digest is
  // checked only for an address that has an account with budget left (or that `own` covers), a
  // sign-up hashes only for a free address, a reset only with the address's live code.
  bool wouldCheckDigest(const QString& email, const QString& digest, OwnAllowance* own = nullptr);
  bool wouldCreateAccount(const QString& email, const QString& digest);
  bool wouldResetPassword(const QString& email, const QString& code, const QString& newDigest);

 private:
  struct StoredDigest {
    std::int32_t userId = 0;
    QString hash;
  };
  std::optional<StoredDigest> storedDigest(const QString& email);
  // An address and digest worth a look up: the address usable and the digest not empty.
  bool digestCheckable(const QString& email, const QString& digest);
  // createAccount's answer for an address that has an account (its code mailed again while it
  // is unverified); none for a free address. The caller holds the lock.
  std::optional<CreateAccountResult> existingAccount(const QString& email);
  // The account of that address when the digest matches its hash; hashes outside the lock. Raises
  // BudgetSpent, unhashed, when the account's budget is spent and `own` does not cover it.
  std::optional<StoredDigest> matchingAccount(const QString& email, const QString& digest, OwnAllowance* own);
  bool validEntry(const Entry& entry);

  std::mutex mutex_;
  Database db_;
  Outbox outbox_;
  WrongPasswords wrongPasswords_;
};

}  // namespace vault
