/*
 * Keeps accounts and their password entries in a SQLite database and answers the service's methods
 * from it. Each method takes mutex_ before it touches db_, and the calls that hash (hashDigest,
 * digestMatches) run with the lock released, so a hash never holds up another caller's query.
 * Activation and reset codes go out through outbox_. Wrong codes and sent mails are counted as
 * timestamped rows in account_events, read against the clock from now(). Wrong passwords are
 * counted by wrongPasswords_ unless an OwnAllowance covers the account. The constructor applies
 * the schema, the version check and any migration in one transaction before any method runs.
 */
#include "vault/VaultService.h"

#include <atomic>
#include <vector>

#include "platform/wire/WireCodec.h"
#include "vault/Log.h"
#include "vault/PasswordHash.h"

namespace vault {
namespace {

// Every statement here is IF NOT EXISTS or OR IGNORE, so it runs on each open and leaves an
// existing database as it was. NOCASE on LoginEmail makes addresses that differ only in letter
// case one account, both for UNIQUE and for every lookup by address.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  UserID       INTEGER PRIMARY KEY AUTOINCREMENT,
  LoginEmail   TEXT NOT NULL UNIQUE COLLATE NOCASE,
  LoginPWD     TEXT NOT NULL,
  Company      TEXT NOT NULL DEFAULT '',
  Title        TEXT NOT NULL DEFAULT '',
  FirstName    TEXT NOT NULL DEFAULT '',
  LastName     TEXT NOT NULL DEFAULT '',
  Mobile       TEXT NOT NULL DEFAULT '',
  Phone        TEXT NOT NULL DEFAULT '',
  AddressLine1 TEXT NOT NULL DEFAULT '',
  AddressLine2 TEXT NOT NULL DEFAULT '',
  City         TEXT NOT NULL DEFAULT '',
  County       TEXT NOT NULL DEFAULT '',
  PostCode     TEXT NOT NULL DEFAULT '',
  Country      TEXT NOT NULL DEFAULT '',
  UserTypeID   INTEGER NOT NULL DEFAULT 0,
  Verified     INTEGER NOT NULL DEFAULT 0,
  Active       INTEGER NOT NULL DEFAULT 1,
  VCode        TEXT NOT NULL,
  ResetCode    TEXT,
  ResetTries   INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS groups (
  GroupID   INTEGER PRIMARY KEY,
  GroupName TEXT NOT NULL
);
INSERT OR IGNORE INTO groups (GroupID, GroupName) VALUES (100, 'All'), (101, 'Personal'), (102, 'Work');
CREATE TABLE IF NOT EXISTS entries (
  ItemID       INTEGER PRIMARY KEY AUTOINCREMENT,
  UserID       INTEGER NOT NULL REFERENCES accounts (UserID),
  GroupID      INTEGER NOT NULL REFERENCES groups (GroupID),
  Title        TEXT NOT NULL,
  LoginAccount TEXT NOT NULL,
  LoginPass    TEXT NOT NULL,
  WebURL       TEXT NOT NULL,
  Note         TEXT NOT NULL,
  EntryDate    TEXT NOT NULL,
  Favourite    INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS entries_by_user ON entries (UserID, ItemID);
)sql";

// Version 1 keeps Argon2id hashes of the digests in LoginPWD, and what bounds code guessing.
constexpr std::int64_t kSchemaVersion = 1;
// These statements have no IF NOT EXISTS, so they must run only once: the constructor runs them
// only while user_version is below 1, and a second run would fail on the duplicate column.
constexpr const char* kVersion1 = R"sql(
ALTER TABLE accounts ADD COLUMN VTries INTEGER NOT NULL DEFAULT 0;
CREATE TABLE account_events (
  UserID INTEGER NOT NULL,
  Kind   TEXT NOT NULL,
  At     INTEGER NOT NULL
);
CREATE INDEX account_events_by_user ON account_events (UserID, Kind, At);
)sql";

// Windows are in seconds, the unit of now().
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

// Events that bound guessing, kept per account (so per address) with their time in seconds.
constexpr const char* kWrongCode = "wrong code";
// The kind is stored in account_events.Kind, and mailBlocked also uses it as the subject of its
// log line.
constexpr const char* kResetMail = "reset mail";
constexpr const char* kActivationMail = "activation mail";

// Only the form is checked: an '@' somewhere and no control character as hasControlCharacter
// judges it. The address is not parsed further.
bool usableAddress(const QString& email) {
  return email.contains(QLatin1Char('@')) && !hasControlCharacter(email);
}

// Narrows SQLite's 64-bit integer to 32 bits; the ids read through it are INTEGER columns.
std::int32_t int32At(const Statement& s, int column) {
  return static_cast<std::int32_t>(s.integer(column));
}

// While null, now() reads the system clock. setWallClock swaps it atomically, so a clock may be
// set while other threads are calling methods.
std::atomic<WallClock> wallClock{nullptr};

std::int64_t now() {
  const WallClock clock = wallClock.load();
  return clock != nullptr ? clock() : QDateTime::currentSecsSinceEpoch();
}

// Counts events strictly newer than now() - window. At now() = 10000 with kHour, only At > 6400
// counts, so an event exactly one hour old no longer counts.
int countEvents(Database& db, std::int32_t userId, const char* kind, std::int64_t window) {
  Statement s(db, "SELECT count(*) FROM account_events WHERE UserID = ?1 AND Kind = ?2 AND At > ?3");
  s.bind(1, std::int64_t{userId}).bind(2, QString::fromLatin1(kind)).bind(3, now() - window).step();
  return static_cast<int>(s.integer(0));
}

// Records one event and forgets the account's events older than the longest window.
void addEvent(Database& db, std::int32_t userId, const char* kind) {
  // Events at or before now() - kDay are dropped. kDay is the longest window passed to
  // countEvents, so no count needs them. An account's old events are pruned only when it gets a
  // new one.
  Statement(db, "DELETE FROM account_events WHERE UserID = ?1 AND At <= ?2")
      .bind(1, std::int64_t{userId})
      .bind(2, now() - kDay)
      .run();
  Statement(db, "INSERT INTO account_events (UserID, Kind, At) VALUES (?1, ?2, ?3)")
      .bind(1, std::int64_t{userId})
      .bind(2, QString::fromLatin1(kind))
      .bind(3, now())
      .run();
}

// True, and counted for the log, when the account has had `most` events of `kind` within `window`
// seconds; the log's kind is `refusal` with %1 the subject and %2 the limit, no client's value.
bool limitReached(Database& db, std::int32_t userId, const char* kind, std::int64_t window, int most,
                  const QString& refusal, const char* subject) {
  // Blocks once the count has reached `most`: with most = 3 and three events inside the window,
  // the fourth try is refused and the three are left as they are.
  if (countEvents(db, userId, kind, window) < most) return false;
  countInBurst(refusal.arg(QLatin1String(subject)).arg(most));
  return true;
}

// The account has used up its wrong codes for the day.
bool guessingBlocked(Database& db, std::int32_t userId, const char* method) {
  // Verify and reset both record kWrongCode, so one daily allowance of wrong codes covers both
  // kinds of code together.
  return limitReached(db, userId, kWrongCode, kDay, kWrongCodesPerDay,
                      QStringLiteral("%1 refused: %2 wrong codes within 24 hours"), method);
}

// The account has had its mails of that kind for the hour.
bool mailBlocked(Database& db, std::int32_t userId, const char* kind) {
  return limitReached(db, userId, kind, kHour, kMailsPerHour,
                      QStringLiteral("%1 not written: %2 within the hour"), kind);
}

// All rows are read before any is written, so the reading statement is finished before the updates
// run. Each old digest is replaced by its Argon2id hash. This runs inside the constructor's
// transaction, before the version is set and committed.
void migrateToVersion1(Database& db) {
  db.exec(kVersion1);
  std::vector<std::pair<std::int64_t, QString>> digests;
  {
    Statement read(db, "SELECT UserID, LoginPWD FROM accounts");
    while (read.step()) digests.emplace_back(read.integer(0), read.text(1));
  }
  Statement write(db, "UPDATE accounts SET LoginPWD = ?2 WHERE UserID = ?1");
  for (const auto& [userId, digest] : digests) {
    write.bind(1, userId).bind(2, hashDigest(digest)).run();
    // Reset lets the same prepared statement run again with the next row's bindings.
    write.reset();
  }
  logLine(QStringLiteral("database migrated: the digests of %1 accounts are now kept hashed")
              .arg(digests.size()));
}

// Binds ?1 to ?8 to the entry's group, texts, date and mark.
Statement& bindEntry(Statement& s, const Entry& e) {
  // ?1 to ?8 match the column order of both the INSERT in createEntry and the UPDATE in editEntry;
  // those callers bind ?9 and ?10 themselves. The date is stored in its wire text form.
  return s.bind(1, std::int64_t{e.groupId})
      .bind(2, e.title)
      .bind(3, e.loginAccount)
      .bind(4, e.loginPass)
      .bind(5, e.webUrl)
      .bind(6, e.note)
      .bind(7, wire::dateTimeToWire(e.entryDate))
      .bind(8, std::int64_t{e.favourite ? 1 : 0});
}

// Builds a table from constant rows that are never read from the database; the names are decoded
// as UTF-8.
DataTable fixedTable(std::vector<TFieldDef> fields, std::initializer_list<std::pair<int, const char*>> rows) {
  DataTable table;
  table.fields = std::move(fields);
  for (const auto& [id, name] : rows) table.rows.push_back({id, QString::fromUtf8(name)});
  return table;
}

}  // namespace

// Answers the clock in use before, so a caller can put it back.
WallClock setWallClock(WallClock clock) {
  return wallClock.exchange(clock);
}

VaultService::VaultService(const QString& dbPath, const QString& outboxDir,
                           WrongPasswordLimits wrongPasswords)
    : db_(dbPath), outbox_(outboxDir), wrongPasswords_(wrongPasswords) {
  db_.exec("PRAGMA journal_mode = WAL");
  // A change is on disk before its call answers true, also across a crash of the machine.
  db_.exec("PRAGMA synchronous = FULL");
  db_.exec("PRAGMA foreign_keys = ON");
  db_.exec("PRAGMA cache_size = -32768");  // 32 MiB: a large list is read from memory, not from the file
  // Schema, version check, migration and the new version are committed together by t.commit() at
  // the end of the constructor.
  Transaction t(db_);
  db_.exec(kSchema);
  std::int64_t version = 0;
  {
    Statement s(db_, "PRAGMA user_version");
    if (s.step()) version = s.integer(0);
  }
  // A database at a later version is refused rather than opened with the older schema.
  if (version > kSchemaVersion) {
    throw std::runtime_error("the database " + dbPath.toStdString() +
                             " was written by a newer vault service");
  }
  if (version < 1) migrateToVersion1(db_);
  db_.exec("PRAGMA user_version = 1");
  t.commit();
}

// Locks mutex_ itself and releases it on return, so the hashing its callers do next runs unlocked;
// callers must not already hold the lock.
std::optional<VaultService::StoredDigest> VaultService::storedDigest(const QString& email) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT UserID, LoginPWD FROM accounts WHERE LoginEmail = ?1");
  if (!s.bind(1, email).step()) return std::nullopt;
  return StoredDigest{int32At(s, 0), s.text(1)};
}

// Only the form is judged here; nothing is read from the database.
bool VaultService::digestCheckable(const QString& email, const QString& digest) {
  return usableAddress(email) && !digest.isEmpty();
}

// The steps run in order: form, lookup, budget, hash comparison, then charging a wrong password. A
// spent budget throws BudgetSpent before any hash is computed. A wrong password is charged to
// `own` when `own` covers the account, and otherwise to wrongPasswords_.
std::optional<VaultService::StoredDigest> VaultService::matchingAccount(const QString& email,
                                                                        const QString& digest,
                                                                        OwnAllowance* own) {
  if (!digestCheckable(email, digest)) return std::nullopt;
  auto stored = storedDigest(email);
  if (!stored) return std::nullopt;  // no account: no hash
  const bool covered = own != nullptr && own->covers(stored->userId);
  if (!covered) {
    if (const auto wait = wrongPasswords_.spentFor(stored->userId)) {
      countInBurst(QStringLiteral("password checks refused, their account's wrong-password budget spent"));
      throw BudgetSpent(*wait);
    }
  }
  if (digestMatches(stored->hash, digest)) return stored;
  if (covered) {
    own->charge(stored->userId);
  } else if (wrongPasswords_.note(stored->userId)) {
    countInBurst(QStringLiteral("wrong-password budgets spent: %1 wrong passwords within %2 s")
                     .arg(wrongPasswords_.limits().most)
                     .arg(wrongPasswords_.limits().window.count()));
  }
  return std::nullopt;
}

// Applies the same tests as matchingAccount up to digestMatches, without hashing. It answers true
// when a matchingAccount call made now would compute a hash.
bool VaultService::wouldCheckDigest(const QString& email, const QString& digest, OwnAllowance* own) {
  if (!digestCheckable(email, digest)) return false;
  const auto stored = storedDigest(email);
  if (!stored) return false;
  return (own != nullptr && own->covers(stored->userId)) || !wrongPasswords_.spentFor(stored->userId);
}

// True exactly when createAccount, called now, would hash the digest: the input has the right form
// and no account has the address, compared case-insensitively.
bool VaultService::wouldCreateAccount(const QString& email, const QString& digest) {
  return digestCheckable(email, digest) && !storedDigest(email);
}

// NULL never equals a bound value, so an address with no live reset code answers false.
bool VaultService::wouldResetPassword(const QString& email, const QString& code, const QString& newDigest) {
  if (!usableAddress(email) || code.isEmpty() || newDigest.isEmpty()) return false;
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT 1 FROM accounts WHERE LoginEmail = ?1 AND ResetCode = ?2");
  return s.bind(1, email).bind(2, code).step();
}

// The caller must hold mutex_. An address with no account answers nullopt. An unverified account
// has its stored VCode mailed again unless it has already had its activation mails for the hour.
// The event is committed only after a send that did not throw, and either way the answer says the
// account exists.
std::optional<CreateAccountResult> VaultService::existingAccount(const QString& email) {
  Transaction t(db_);
  Statement existing(db_, "SELECT UserID, Verified, VCode FROM accounts WHERE LoginEmail = ?1");
  if (!existing.bind(1, email).step()) return std::nullopt;
  CreateAccountResult result;
  result.existing = true;
  const std::int32_t userId = int32At(existing, 0);
  if (existing.integer(1) == 0 && !mailBlocked(db_, userId, kActivationMail)) {
    try {
      addEvent(db_, userId, kActivationMail);
      outbox_.send(email, QStringLiteral("Corvane Keymira account activation"), existing.text(2));
      t.commit();
    } catch (const std::runtime_error& e) {
      countInBurst(QStringLiteral("activation code for an existing account not sent: ") +
                   QString::fromUtf8(e.what()));
    }
  }
  return result;
}

CreateAccountResult VaultService::createAccount(const AccountDetails& d) {
  // Bad input answers the default result and hashes nothing.
  if (!usableAddress(d.email) || d.digest.isEmpty()) return {};
  {
    std::lock_guard lock(mutex_);
    // The lock is held only inside these braces, so it is free again while hashDigest runs.
    if (auto existing = existingAccount(d.email)) return *existing;  // answered without a hash
  }
  const QString hash = hashDigest(d.digest);
  std::lock_guard lock(mutex_);
  // Another connection may have signed the address up while this one hashed.
  if (auto existing = existingAccount(d.email)) return *existing;
  // The insert, its event and the mail share one transaction; a failed send returns before
  // t.commit().
  Transaction t(db_);
  const QString code = newCode();
  Statement insert(
      db_,
      "INSERT INTO accounts (LoginEmail, LoginPWD, Company, Title, FirstName, LastName, Mobile, Phone, "
      "AddressLine1, AddressLine2, City, County, PostCode, Country, UserTypeID, VCode) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
  // The list binds ?1 to ?14 in the column order of the INSERT; ?15 and ?16 are bound after the
  // loop.
  int i = 1;
  for (const QString* text :
       {&d.email, &hash, &d.company, &d.title, &d.firstName, &d.lastName, &d.mobile, &d.phone,
        &d.addressLine1, &d.addressLine2, &d.city, &d.county, &d.postCode, &d.country}) {
    insert.bind(i++, *text);
  }
  insert.bind(15, std::int64_t{d.userTypeId}).bind(16, code).run();
  // The new UserID is narrowed to 32 bits like every other id read in this file.
  const auto userId = static_cast<std::int32_t>(db_.lastInsertId());
  addEvent(db_, userId, kActivationMail);
  try {
    outbox_.send(d.email, QStringLiteral("Corvane Keymira account activation"), code);
  } catch (const std::runtime_error& e) {
    countInBurst(QStringLiteral("account not created, its activation code could not be sent: ") +
                 QString::fromUtf8(e.what()));
    return {};
  }
  t.commit();
  countInBurst(QStringLiteral("accounts created, activation codes written to the outbox"));
  return {true, true, false, userId};
}

// The fields are set before the check, so a failed login answers the column list with no rows.
// BudgetSpent from matchingAccount reaches the caller.
DataTable VaultService::login(const QString& email, const QString& digest, OwnAllowance* own) {
  DataTable table;
  table.fields = {{QStringLiteral("FirstName"), TFieldType::ftString},
                  {QStringLiteral("LastName"), TFieldType::ftString},
                  {QStringLiteral("LoginEmail"), TFieldType::ftString},
                  {QStringLiteral("Phone"), TFieldType::ftString},
                  {QStringLiteral("Verified"), TFieldType::ftBoolean},
                  {QStringLiteral("Active"), TFieldType::ftBoolean},
                  {QStringLiteral("UserID"), TFieldType::ftInteger}};
  const auto account = matchingAccount(email, digest, own);
  if (!account) return table;
  std::lock_guard lock(mutex_);
  // The hash must still be the one verified: a password changed meanwhile does not log in.
  Statement s(db_,
              "SELECT FirstName, LastName, LoginEmail, Phone, Verified, Active, UserID FROM accounts "
              "WHERE UserID = ?1 AND LoginPWD = ?2");
  s.bind(1, std::int64_t{account->userId}).bind(2, account->hash);
  while (s.step()) {
    table.rows.push_back(
        {s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4) != 0, s.integer(5) != 0, int32At(s, 6)});
  }
  return table;
}

// A code that is blank after trimming is refused before any hash. The stored VCode is compared
// with the trimmed code.
bool VaultService::verify(const QString& email, const QString& digest, const QString& code,
                          OwnAllowance* own) {
  const QString trimmed = code.trimmed();
  if (trimmed.isEmpty()) return false;
  const auto account = matchingAccount(email, digest, own);
  if (!account) return false;
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  // The password is checked before the daily guessing limit. A blocked call returns without
  // commit, so nothing of it is recorded.
  if (guessingBlocked(db_, account->userId, "AccountVerify")) return false;
  Statement find(db_, "SELECT VCode, VTries FROM accounts WHERE UserID = ?1 AND LoginPWD = ?2");
  // No row means the password hash changed since it was verified, and the code is not tried.
  if (!find.bind(1, std::int64_t{account->userId}).bind(2, account->hash).step()) return false;
  const bool match = find.text(0) == trimmed;
  if (match) {
    Statement(db_, "UPDATE accounts SET Verified = 1, VTries = 0 WHERE UserID = ?1")
        .bind(1, std::int64_t{account->userId})
        .run();
  } else {
    // A code that has taken its wrong tries is replaced; a new sign-up with the address mails it.
    const std::int64_t tries = find.integer(1) + 1;
    // With VTries stored as kCodeTries - 1, this wrong code makes tries reach kCodeTries: the code
    // is replaced by a fresh one and the count goes back to 0. Below that the old code stays with
    // the count raised.
    const bool dies = tries >= kCodeTries;
    Statement(db_, "UPDATE accounts SET VTries = ?2, VCode = ?3 WHERE UserID = ?1")
        .bind(1, std::int64_t{account->userId})
        .bind(2, dies ? 0 : tries)
        .bind(3, dies ? newCode() : find.text(0))
        .run();
    // The wrong code also counts toward the day's limit shared with password resets.
    addEvent(db_, account->userId, kWrongCode);
    countInBurst(QStringLiteral("AccountVerify: wrong activation codes"));
  }
  t.commit();
  return match;
}

// The address and digest must name this very userId, so one account's password cannot be used to
// change another's.
bool VaultService::changePassword(std::int32_t userId, const QString& email, const QString& digest,
                                  const QString& newDigest, OwnAllowance* own) {
  if (newDigest.isEmpty()) return false;
  const auto account = matchingAccount(email, digest, own);
  if (!account || account->userId != userId) return false;
  const QString newHash = hashDigest(newDigest);
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  // The WHERE on the old hash means that when two changes race, only the first takes effect; the
  // other sees changes() == 0 and answers false.
  Statement(db_, "UPDATE accounts SET LoginPWD = ?3 WHERE UserID = ?1 AND LoginPWD = ?2")
      .bind(1, std::int64_t{userId})
      .bind(2, account->hash)
      .bind(3, newHash)
      .run();
  const bool done = db_.changes() == 1;
  t.commit();
  return done;
}

// The code is mailed to LoginEmail as stored, which may differ in case from the address given. A
// new code replaces any earlier one and starts its tries at 0. The hourly mail limit is checked
// before anything changes.
bool VaultService::requestReset(const QString& email) {
  if (!usableAddress(email)) return false;
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  Statement find(db_, "SELECT UserID, LoginEmail FROM accounts WHERE LoginEmail = ?1");
  if (!find.bind(1, email).step()) {
    countInBurst(QStringLiteral("AccountResetPW_req: no account for the address"));
    return false;
  }
  const std::int32_t userId = int32At(find, 0);
  const QString stored = find.text(1);
  if (mailBlocked(db_, userId, kResetMail)) return false;
  const QString code = newCode();
  Statement(db_, "UPDATE accounts SET ResetCode = ?2, ResetTries = 0 WHERE UserID = ?1")
      .bind(1, std::int64_t{userId})
      .bind(2, code)
      .run();
  addEvent(db_, userId, kResetMail);
  try {
    outbox_.send(stored, QStringLiteral("Corvane Keymira password reset"), code);
  } catch (const std::runtime_error& e) {
    countInBurst(QStringLiteral("reset code not sent: ") + QString::fromUtf8(e.what()));
    // Returns before t.commit(), so neither the new code nor the event is committed.
    return false;
  }
  t.commit();
  countInBurst(QStringLiteral("reset codes written to the outbox"));
  return true;
}

// Runs in three steps: a locked check of the live code and the guessing limit, an unlocked hash,
// then a locked update that takes the code only if it is still the stored one.
bool VaultService::resetPassword(const QString& email, const QString& code, const QString& newDigest) {
  if (!usableAddress(email) || newDigest.isEmpty()) return false;
  std::int32_t userId = 0;
  {
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    Statement find(db_,
                   "SELECT UserID, ResetCode, ResetTries FROM accounts WHERE LoginEmail = ?1 AND "
                   "ResetCode IS NOT NULL");
    if (!find.bind(1, email).step()) {
      countInBurst(QStringLiteral("AccountResetPW: no live reset code for the address"));
      return false;
    }
    userId = int32At(find, 0);
    if (guessingBlocked(db_, userId, "AccountResetPW")) return false;
    if (code.isEmpty() || find.text(1) != code) {
      // Raises ResetTries and clears the code once the new count reaches kCodeTries. From
      // kCodeTries - 1 tries, this wrong code makes ?2 equal ?3, and ResetCode becomes NULL.
      Statement(
          db_,
          "UPDATE accounts SET ResetTries = ?2, ResetCode = CASE WHEN ?2 >= ?3 THEN NULL ELSE ResetCode END "
          "WHERE UserID = ?1")
          .bind(1, std::int64_t{userId})
          .bind(2, find.integer(2) + 1)
          .bind(3, std::int64_t{kCodeTries})
          .run();
      addEvent(db_, userId, kWrongCode);
      // Committed even though the call answers false, so the wrong try and its event stay counted.
      t.commit();
      countInBurst(QStringLiteral("AccountResetPW: wrong reset codes"));
      return false;
    }
  }
  // Only a live code is worth the new digest's hash.
  const QString newHash = hashDigest(newDigest);
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  // The code is taken once: another reset with it, or a new code, meanwhile leaves this one undone.
  Statement(db_,
            "UPDATE accounts SET LoginPWD = ?2, ResetCode = NULL, ResetTries = 0 WHERE UserID = ?1 AND "
            "ResetCode = ?3")
      .bind(1, std::int64_t{userId})
      .bind(2, newHash)
      .bind(3, code)
      .run();
  const bool done = db_.changes() == 1;
  t.commit();
  // The owner, who had the mail, gets in with the new password at once.
  if (done) wrongPasswords_.clear(userId);
  return done;
}

// No password is checked here. UNIQUE on LoginEmail means at most one row changes, and the answer
// is whether one did.
bool VaultService::setActive(const QString& email, bool active) {
  if (!usableAddress(email)) return false;
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  Statement(db_, "UPDATE accounts SET Active = ?2 WHERE LoginEmail = ?1")
      .bind(1, email)
      .bind(2, std::int64_t{active ? 1 : 0})
      .run();
  const bool done = db_.changes() == 1;
  t.commit();
  return done;
}

// Goes through storedDigest, so it takes the lock and reads the hash too.
std::optional<std::int32_t> VaultService::userIdOf(const QString& email) {
  const auto stored = storedDigest(email);
  return stored ? std::optional(stored->userId) : std::nullopt;
}

// Rows are streamed into `sink` through RowFrameWriter while mutex_ is held, so every other method
// waits until the whole list has been written. Rows come in ItemID order, which the
// entries_by_user index serves.
wire::RowFrames VaultService::listEntries(std::int32_t userId, wire::RowFrameSink sink) {
  std::lock_guard lock(mutex_);
  // A column is an integer or text; text and the stored wire form of EntryDate are written as their
  // stored UTF-8 bytes, and a null reads as empty text or 0.
  static const std::vector<TFieldDef> columns = {{QStringLiteral("EntryDate"), TFieldType::ftDateTime},
                                                 {QStringLiteral("Title"), TFieldType::ftString},
                                                 {QStringLiteral("LoginAccount"), TFieldType::ftString},
                                                 {QStringLiteral("UserID"), TFieldType::ftInteger},
                                                 {QStringLiteral("WebURL"), TFieldType::ftString},
                                                 {QStringLiteral("Note"), TFieldType::ftString},
                                                 {QStringLiteral("Favourite"), TFieldType::ftString},
                                                 {QStringLiteral("GroupName"), TFieldType::ftString},
                                                 {QStringLiteral("GroupID"), TFieldType::ftInteger},
                                                 {QStringLiteral("LoginPass"), TFieldType::ftString},
                                                 {QStringLiteral("ItemID"), TFieldType::ftInteger}};
  wire::RowFrameWriter rows(columns, wire::kRowFrameBytes, std::move(sink));
  // The SELECT's columns must stay in the order of `columns`: the loop below reads column c of the
  // result as columns[c]. Favourite is sent as the text 'Yes' or 'No', as its ftString type says.
  Statement s(db_,
              "SELECT e.EntryDate, e.Title, e.LoginAccount, e.UserID, e.WebURL, e.Note, "
              "CASE WHEN e.Favourite THEN 'Yes' ELSE 'No' END, g.GroupName, e.GroupID, e.LoginPass, e.ItemID "
              "FROM entries e JOIN groups g ON g.GroupID = e.GroupID WHERE e.UserID = ?1 ORDER BY e.ItemID");
  s.bind(1, std::int64_t{userId});
  while (s.step()) {
    rows.beginRow();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const int column = static_cast<int>(c);
      if (columns[c].DataType == TFieldType::ftInteger) {
        rows.int32(int32At(s, column));
      } else {
        rows.utf8(s.utf8View(column));
      }
    }
    rows.endRow();
  }
  return rows.finish();
}

// The caller holds mutex_ and an open transaction. The entry needs a valid date, an existing group
// and an existing account; which account owns an ItemID is left to the WHERE of editEntry.
bool VaultService::validEntry(const Entry& entry) {
  if (!entry.entryDate.isValid()) return false;
  Statement group(db_, "SELECT 1 FROM groups WHERE GroupID = ?1");
  if (!group.bind(1, std::int64_t{entry.groupId}).step()) return false;
  Statement account(db_, "SELECT 1 FROM accounts WHERE UserID = ?1");
  return account.bind(1, std::int64_t{entry.userId}).step();
}

std::optional<std::int32_t> VaultService::createEntry(const Entry& e) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  // An invalid entry returns before t.commit(), with nothing written.
  if (!validEntry(e)) return std::nullopt;
  Statement insert(
      db_,
      "INSERT INTO entries (GroupID, Title, LoginAccount, LoginPass, WebURL, Note, EntryDate, Favourite, "
      "UserID) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  bindEntry(insert, e).bind(9, std::int64_t{e.userId}).run();
  const auto itemId = static_cast<std::int32_t>(db_.lastInsertId());
  t.commit();
  return itemId;
}

bool VaultService::editEntry(const Entry& e) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  if (!validEntry(e)) return false;
  Statement update(
      db_,
      "UPDATE entries SET GroupID = ?1, Title = ?2, LoginAccount = ?3, LoginPass = ?4, WebURL = ?5, "
      "Note = ?6, EntryDate = ?7, Favourite = ?8 WHERE UserID = ?9 AND ItemID = ?10");
  // Matching on both UserID and ItemID leaves another user's entry untouched; it then answers
  // false, as does an unknown ItemID.
  bindEntry(update, e).bind(9, std::int64_t{e.userId}).bind(10, std::int64_t{e.itemId}).run();
  const bool done = db_.changes() == 1;
  t.commit();
  return done;
}

bool VaultService::deleteEntry(std::int32_t itemId, std::int32_t userId) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  // An item that does not belong to userId is not deleted, and the call answers false.
  Statement(db_, "DELETE FROM entries WHERE ItemID = ?1 AND UserID = ?2")
      .bind(1, std::int64_t{itemId})
      .bind(2, std::int64_t{userId})
      .run();
  const bool done = db_.changes() == 1;
  t.commit();
  return done;
}

// The list is constant and read from no table.
DataTable VaultService::countries() {
  return fixedTable({{QStringLiteral("CountryID"), TFieldType::ftInteger},
                     {QStringLiteral("Country"), TFieldType::ftString}},
                    {{1, "Ireland"}, {2, "United Kingdom"}, {3, "United States"}});
}

DataTable VaultService::userTypes() {
  return fixedTable({{QStringLiteral("UserTypeID"), TFieldType::ftInteger},
                     {QStringLiteral("UserType"), TFieldType::ftString}},
                    {{1, "Individual"}, {2, "Company"}, {3, "Company & Individual"}});
}

}  // namespace vault
