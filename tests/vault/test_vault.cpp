/*
 * Drives the vault service end to end through its client proxy; each test gets a fresh service
 * from the fixture's VaultProcess. The helpers turn proxy calls into plain values. signUp gathers
 * the out-parameters of an account creation, loginRow flattens the login dataset into one string,
 * newestMessage reads mail the service writes as files in its outbox folder, and titlesOf lists an
 * account's entry titles. Tests cover sign-up and verification by mailed code, password change and
 * reset, per-account entries, stored notes, parallel clients, malformed frames, changes kept
 * across a kill, and a stop with connections open.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <thread>

#include "common/unit_Encryption.h"
#include "platform/wire/SocketIo.h"
#include "platform/wire/WireCodec.h"
#include "service/EntryListRow.h"
#include "support/VaultProcess.h"

using namespace std::chrono_literals;

namespace {

// Mixed case, so tests can show that addresses match regardless of case while the stored form
// keeps this spelling.
const QString kEmail = QStringLiteral("Ann.Lee@example.com");
// An empty string for each argument a call takes but the test does not use.
const QString kNone;

// Out-parameters of AccountCreateNew; they hold false, 0 or empty unless the call sets them.
struct SignUp {
  bool result = false;
  bool created = false;
  bool existing = false;
  std::int32_t userId = 0;
  QString vcode;
};

SignUp signUp(TServerMethodsKMClient& proxy, const QString& email, const QString& digest) {
  SignUp s;
  // Passes only the names, address and digest. The outcome comes back through s.created,
  // s.existing, s.userId and s.vcode, and the return value.
  s.result = proxy.AccountCreateNew(kNone, kNone, QStringLiteral("Ann"), QStringLiteral("Lee"), email, digest,
                                    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 1, s.created,
                                    s.existing, s.userId, s.vcode);
  return s;
}

// The login row as "FirstName|Verified|Active|UserID", or "" when there is none.
QString loginRow(TServerMethodsKMClient& proxy, const QString& email, const QString& digest) {
  TDataSet* ds = proxy.AccountLogin(email, digest);
  // A login that matches nothing gives a dataset with no rows.
  if (ds->RecordCount() == 0) return {};
  QStringList cells;
  for (const char* f : {"FirstName", "Verified", "Active", "UserID"}) cells << ds->FieldByName(f).AsString();
  return cells.join(QLatin1Char('|'));
}

QString newestMessage(const VaultProcess& vault) {
  const QDir outbox(vault.outboxDir());
  const QStringList names =
      outbox.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name | QDir::Reversed);
  if (names.isEmpty()) return {};
  QFile file(outbox.filePath(names.first()));
  // Empty when there is no message or the file cannot be read.
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool closedByService(int fd) {
  QByteArray body;
  // Waits up to five seconds. Only a close or a failure counts, so a received frame or a timeout
  // gives false.
  const wire::IoResult r = wire::readFrame(fd, body, wire::Clock::now() + 5s, -1);
  return r.status == wire::IoStatus::Closed || r.status == wire::IoStatus::Failed;
}

QStringList titlesOf(TServerMethodsKMClient& proxy, std::int32_t userId) {
  QStringList titles;
  TDataSet* ds = proxy.piGetList(userId);
  // Column 1 of each listed row is taken as the title.
  for (ds->First(); !ds->Eof(); ds->Next()) titles << ds->Fields(1).AsString();
  return titles;
}

bool addEntry(TServerMethodsKMClient& proxy, std::int32_t& itemId, std::int32_t userId, const QString& title,
              std::int32_t group = EntryListRow::kGroupPersonal,
              const QDateTime& when = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))) {
  // itemId is in-out and is set by the service when the entry is taken. The defaults give a valid
  // group and a fixed date, which other tests vary to provoke refusals.
  return proxy.piCreateNew(itemId, userId, group, title, QStringLiteral("login"), QStringLiteral("cipher"),
                           QStringLiteral("https://example.com"), QStringLiteral("note"), when, false);
}

class Vault : public ::testing::Test {
 protected:
  VaultProcess vault;
};

}  // namespace

TEST_F(Vault, SignUpMailsACodeThatVerifiesTheAccount) {
  VaultClient client(vault);
  auto& proxy = client.proxy();
  // The client sends a digest of address and password, not the password itself.
  const QString digest = EncryptPWD(kEmail, QStringLiteral("secret"));

  const SignUp first = signUp(proxy, kEmail, digest);
  EXPECT_TRUE(first.result && first.created && !first.existing);
  EXPECT_GT(first.userId, 0);
  EXPECT_TRUE(first.vcode.isEmpty());  // the code travels by mail only
  // latestCode reads the code from the service's side; the mail must carry exactly this
  // six-character code.
  const QString code = vault.latestCode(kEmail);
  ASSERT_EQ(code.size(), 6);
  // The message file holds only the To line, the subject, a blank line and the code line.
  EXPECT_EQ(
      newestMessage(vault),
      QStringLiteral("To: %1\nSubject: Corvane Keymira account activation\n\nCode: %2\n").arg(kEmail, code));

  // Signing up again with the address in capitals and another password finds the existing account.
  // It creates nothing and returns no user id.
  const SignUp again = signUp(proxy, kEmail.toUpper(), EncryptPWD(kEmail.toUpper(), QStringLiteral("other")));
  EXPECT_TRUE(!again.result && !again.created && again.existing && again.userId == 0);
  EXPECT_EQ(vault.latestCode(kEmail), code);  // the same code is mailed again

  const QString id = QString::number(first.userId);
  // Before verification the cells read FirstName, then Verified as False, then Active, then the
  // user id.
  EXPECT_EQ(loginRow(proxy, kEmail, digest), QStringLiteral("Ann|False|True|") + id);
  struct Attempt {
    QString email, digest, code;
    bool verifies;
  };
  // A six-digit code certain to differ from the mailed one.
  const QString wrong =
      code == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
  // The four failing attempts come first and the valid one last: wrong code, wrong password
  // digest, empty code, unknown address. The last attempt shows the code is trimmed of spaces and
  // tabs and the address matches regardless of case.
  const Attempt attempts[] = {
      {kEmail, digest, wrong, false},
      {kEmail, EncryptPWD(kEmail, QStringLiteral("guess")), code, false},
      {kEmail, digest, QString(), false},
      {QStringLiteral("nobody@example.com"), digest, code, false},
      {kEmail.toLower(), digest, QStringLiteral(" ") + code + QStringLiteral("\t"), true},
  };
  for (const Attempt& a : attempts) {
    EXPECT_EQ(proxy.AccountVerify(a.email, a.digest, a.code), a.verifies)
        << a.email.toStdString() << " " << a.code.toStdString();
  }
  // A login by the capitalised address now reports the account as verified.
  EXPECT_EQ(loginRow(proxy, kEmail.toUpper(), digest), QStringLiteral("Ann|True|True|") + id);
  // LoginEmail returns the address as it was signed up, not as typed at login.
  EXPECT_EQ(proxy.AccountLogin(kEmail.toUpper(), digest)->FieldByName("LoginEmail").AsString(), kEmail);
}

TEST_F(Vault, SignUpRefusesUnusableDetails) {
  VaultClient client(vault);
  // One address lacks an at sign; the other looks valid but comes with an empty digest. Both must
  // be refused with every flag false.
  for (const auto& [email, digest] : {std::pair{QStringLiteral("no-at-sign"), QStringLiteral("bcd")},
                                      std::pair{QStringLiteral("a@b.c"), QString()}}) {
    const SignUp s = signUp(client.proxy(), email, digest);
    EXPECT_FALSE(s.result || s.created || s.existing);
  }
  // A refused sign-up writes no mail.
  EXPECT_TRUE(newestMessage(vault).isEmpty());
}

TEST_F(Vault, PasswordChangeNeedsTheCurrentDigest) {
  const std::int32_t id = vault.createAccount(kEmail, QStringLiteral("old"));
  VaultClient client(vault);
  auto& proxy = client.proxy();
  const QString oldDigest = EncryptPWD(kEmail, QStringLiteral("old"));
  const QString newDigest = EncryptPWD(kEmail, QStringLiteral("new"));
  // The arguments are user id, address, current digest and new digest. A wrong current digest,
  // another user's id or an empty new digest each refuse the change.
  EXPECT_FALSE(proxy.AccountChangePW(id, kEmail, newDigest, newDigest));
  EXPECT_FALSE(proxy.AccountChangePW(id + 1, kEmail, oldDigest, newDigest));
  EXPECT_FALSE(proxy.AccountChangePW(id, kEmail, oldDigest, QString()));
  EXPECT_TRUE(proxy.AccountChangePW(id, kEmail, oldDigest, newDigest));
  // After the change the old digest no longer logs in.
  EXPECT_TRUE(loginRow(proxy, kEmail, oldDigest).isEmpty());
  EXPECT_FALSE(loginRow(proxy, kEmail, newDigest).isEmpty());
}

TEST_F(Vault, ResetCodeWorksOnceAndFiveWrongTriesVoidIt) {
  vault.createAccount(kEmail, QStringLiteral("old"));
  VaultClient client(vault);
  auto& proxy = client.proxy();
  const QString newDigest = EncryptPWD(kEmail, QStringLiteral("new"));
  // A request for an unknown address fails, and so does a reset when no code was requested.
  EXPECT_FALSE(proxy.AccountResetPW_req(QStringLiteral("nobody@example.com")));
  EXPECT_FALSE(proxy.AccountResetPW(kEmail, QStringLiteral("123456"), newDigest));  // none requested

  ASSERT_TRUE(proxy.AccountResetPW_req(kEmail));
  EXPECT_TRUE(newestMessage(vault).contains(QStringLiteral("Subject: Corvane Keymira password reset\n")));
  QString code = vault.latestCode(kEmail);
  const QString wrong =
      code == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
  // Four wrong tries leave the code valid. The fifth try, with the right code, resets the
  // password, and the same code cannot be used again.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(proxy.AccountResetPW(kEmail, wrong, newDigest));
  EXPECT_TRUE(proxy.AccountResetPW(kEmail, code, newDigest));
  EXPECT_FALSE(proxy.AccountResetPW(kEmail, code, newDigest));
  EXPECT_FALSE(loginRow(proxy, kEmail, newDigest).isEmpty());

  ASSERT_TRUE(proxy.AccountResetPW_req(kEmail));
  code = vault.latestCode(kEmail);
  // Five wrong tries void the fresh code, so even the right code fails afterwards.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(proxy.AccountResetPW(kEmail, wrong, newDigest));
  EXPECT_FALSE(proxy.AccountResetPW(kEmail, code, newDigest));
}

TEST_F(Vault, InactiveAccountStillLogsInWithActiveFalse) {
  const std::int32_t id = vault.createAccount(kEmail, QStringLiteral("pw"));
  vault.setActive(kEmail, false);
  VaultClient client(vault);
  EXPECT_EQ(loginRow(client.proxy(), kEmail, EncryptPWD(kEmail, QStringLiteral("pw"))),
            QStringLiteral("Test|True|False|%1").arg(id));
  // Changing an unknown address throws instead of doing nothing.
  EXPECT_THROW(vault.setActive(QStringLiteral("nobody@example.com"), false), Exception);
}

TEST_F(Vault, EntryMethodsTouchOnlyTheGivenUsersEntries) {
  const std::int32_t ann = vault.createAccount(QStringLiteral("ann@example.com"), QStringLiteral("pw"));
  const std::int32_t bob = vault.createAccount(QStringLiteral("bob@example.com"), QStringLiteral("pw"));
  VaultClient annClient(vault);
  // Separate clients, so each account logs in on a connection of its own.
  VaultClient bobClient(vault);
  annClient.logIn(QStringLiteral("ann@example.com"), QStringLiteral("pw"));
  bobClient.logIn(QStringLiteral("bob@example.com"), QStringLiteral("pw"));
  auto& annProxy = annClient.proxy();
  auto& bobProxy = bobClient.proxy();
  std::int32_t annItem = 0;
  std::int32_t bobItem = 0;
  ASSERT_TRUE(addEntry(annProxy, annItem, ann, QStringLiteral("Ann's bank")));
  ASSERT_TRUE(addEntry(bobProxy, bobItem, bob, QStringLiteral("Bob's mail")));
  EXPECT_GT(annItem, 0);
  EXPECT_NE(annItem, bobItem);

  // In his own session Bob names Ann's item: it is not his, so nothing happens.
  std::int32_t item = annItem;
  // The second account's edit and delete name its own user id with the first account's item id.
  // Both are refused, and both lists stay as they were.
  EXPECT_FALSE(bobProxy.piEdit(item, bob, EntryListRow::kGroupWork, QStringLiteral("stolen"), kNone, kNone,
                               kNone, kNone, QDateTime::currentDateTime(), true));
  EXPECT_FALSE(bobProxy.piDel(item, bob));
  EXPECT_EQ(titlesOf(annProxy, ann), QStringList{QStringLiteral("Ann's bank")});
  EXPECT_EQ(titlesOf(bobProxy, bob), QStringList{QStringLiteral("Bob's mail")});

  std::int32_t refused = 0;
  // Group 999 and a null date are each refused.
  EXPECT_FALSE(addEntry(annProxy, refused, ann, QStringLiteral("bad group"), 999));
  EXPECT_FALSE(
      addEntry(annProxy, refused, ann, QStringLiteral("no date"), EntryListRow::kGroupPersonal, QDateTime()));
  EXPECT_EQ(refused, 0);  // a refused entry leaves the in-out id as sent

  EXPECT_TRUE(annProxy.piDel(item, ann));
  // Deleting an item that is already gone fails.
  EXPECT_FALSE(annProxy.piDel(item, ann));
  EXPECT_TRUE(titlesOf(annProxy, ann).isEmpty());
}

TEST_F(Vault, NotesWithQuotesBeforeManyCommasAreStoredAsTheyAre) {
  const std::int32_t id = vault.createAccount(kEmail, QStringLiteral("pw"));
  VaultClient client(vault);
  client.logIn(kEmail, QStringLiteral("pw"));
  auto& proxy = client.proxy();
  // More commas than a request has values: inside a text they are no values.
  const QString commas(1100, u',');
  // One note starts with a plain quote, the other with a backslash before the quote. Both are
  // followed by 1100 commas and must come back unchanged.
  const QString notes[] = {u'"' + commas, QStringLiteral("\\\"") + commas};
  for (const QString& note : notes) {
    std::int32_t item = 0;
    EXPECT_TRUE(proxy.piCreateNew(item, id, EntryListRow::kGroupPersonal, QStringLiteral("t"), kNone, kNone,
                                  kNone, note, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)), false))
        << note.left(4).toStdString();
  }
  QStringList stored;
  TDataSet* ds = proxy.piGetList(id);
  // Column 5 of each listed row holds the note. The stored notes must equal those sent, in the
  // order they were created.
  for (ds->First(); !ds->Eof(); ds->Next()) stored << ds->Fields(5).AsString();
  EXPECT_EQ(stored, QStringList(std::begin(notes), std::end(notes)));
}

TEST_F(Vault, ServesSeveralClientsAtOnce) {
  VaultClient idle(vault);  // held open, as the connection monitor does
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  // Four clients make 25 echo calls each in parallel. All 100 must come back unchanged, and the
  // idle connection must still answer afterwards.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      VaultClient client(vault);
      for (int i = 0; i < 25; ++i) {
        const QString text = QStringLiteral("client %1 call %2").arg(t).arg(i);
        if (client.proxy().EchoString(text) == text) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 100);
  EXPECT_EQ(idle.proxy().EchoString(QStringLiteral("still here")), QStringLiteral("still here"));
}

TEST_F(Vault, BadFramesCloseOnlyTheirOwnConnection) {
  VaultClient bystander(vault);
  const auto port = QString::number(vault.port());
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // Each case is a complete raw frame that the service must refuse by closing the socket. The byte
  // arrays take explicit lengths because they contain zero bytes, where a plain C string would
  // end.
  const Case cases[] = {
      {"not JSON", QByteArray("\0\0\0\x0bnot json!!!", 15)},
      {"JSON array", QByteArray("\0\0\0\x05[1,2]", 9)},
      {"empty frame", QByteArray("\0\0\0\0", 4)},
      {"above 16 MiB", QByteArray("\x01\0\0\x01", 4)},
  };
  for (const Case& c : cases) {
    // Each bad frame goes over a new connection of its own.
    int fd = wire::connectTcp(vault.host(), port, wire::Clock::now() + 2s, -1);
    // MSG_NOSIGNAL makes a send to a socket the service already closed return an error instead of
    // raising SIGPIPE. The assert requires every byte to go out in one call.
    ASSERT_EQ(::send(fd, c.bytes.constData(), static_cast<std::size_t>(c.bytes.size()), MSG_NOSIGNAL),
              c.bytes.size());
    EXPECT_TRUE(closedByService(fd)) << c.name;
    wire::closeSocket(fd);
  }
  // The bystander's connection was not affected by the bad frames.
  EXPECT_EQ(bystander.proxy().EchoString(QStringLiteral("fine")), QStringLiteral("fine"));

  // A well-formed frame with a bad request gets an error answer and the connection stays.
  int fd = wire::connectTcp(vault.host(), port, wire::Clock::now() + 2s, -1);
  QByteArray answer;
  // A call to piDel with no arguments is well framed but invalid, so its answer decodes as a
  // ServiceError.
  ASSERT_TRUE(wire::writeFrame(fd, R"({"op":"call","method":"TServerMethodsKM.piDel","args":[]})",
                               wire::Clock::now() + 2s, -1)
                  .ok());
  ASSERT_TRUE(wire::readFrame(fd, answer, wire::Clock::now() + 5s, -1).ok());
  EXPECT_THROW(wire::decodeCallAnswer(answer), wire::ServiceError);
  // A hello on the same socket afterwards still gets a valid answer.
  ASSERT_TRUE(wire::writeFrame(fd, wire::encodeHello(), wire::Clock::now() + 2s, -1).ok());
  ASSERT_TRUE(wire::readFrame(fd, answer, wire::Clock::now() + 5s, -1).ok());
  EXPECT_NO_THROW(wire::decodeHelloAnswer(answer));
  wire::closeSocket(fd);
}

TEST_F(Vault, ChangesSurviveAKillRightAfterTheAnswer) {
  const std::int32_t id = vault.createAccount(kEmail, QStringLiteral("old"));
  std::int32_t item = 0;
  {
    VaultClient client(vault);
    client.logIn(kEmail, QStringLiteral("old"));
    ASSERT_TRUE(addEntry(client.proxy(), item, id, QStringLiteral("kept")));
    ASSERT_TRUE(client.proxy().AccountChangePW(id, kEmail, EncryptPWD(kEmail, QStringLiteral("old")),
                                               EncryptPWD(kEmail, QStringLiteral("new"))));
    // The service is killed right after answering both changes, while the client is still alive.
    vault.kill();
  }
  vault.restart();
  VaultClient client(vault);
  // After the restart, the new password logs in and the entry is still there, so both changes were
  // stored before their answers were sent.
  client.logIn(kEmail, QStringLiteral("new"));
  EXPECT_EQ(titlesOf(client.proxy(), id), QStringList{QStringLiteral("kept")});
  EXPECT_FALSE(loginRow(client.proxy(), kEmail, EncryptPWD(kEmail, QStringLiteral("new"))).isEmpty());
}

TEST_F(Vault, StopsCleanlyOnSigtermWithConnectionsOpen) {
  // Keeps a connection open while the service stops; it must still end with exit code 0.
  VaultClient idle(vault);
  vault.stop();
  EXPECT_FALSE(vault.running());
  EXPECT_EQ(vault.exitCode(), 0);
}
