// What the real service holds under abuse and in plain use: the size of its log, and who may read
// its files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDirIterator>
#include <QFile>

#include "platform/wire/WireCodec.h"
#include "support/Flood.h"
#include "support/RawClient.h"
#include "support/VaultProcess.h"

using namespace std::chrono_literals;

namespace {

// The lines of the service's log so far.
QStringList logLines(const VaultProcess& vault) {
  QFile log(vault.logPath());
  if (!log.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

TEST(Bounds, ARefusalFloodAndAMonitorOfShortConnectionsLeaveTheLogWithinAFewLines) {
  VaultProcess vault(QStringList{}, VaultProcess::Log::Kept);
  const QString email = QStringLiteral("owner@example.com");
  vault.createAccount(email, QStringLiteral("secret"));
  std::this_thread::sleep_for(1300ms);  // the sign-up's burst is written
  const QStringList atStart = logLines(vault);

  // The program's connection monitor: a connection, a greeting and a close, again and again; and a
  // client that asks something between.
  for (int i = 0; i < 100; ++i) {
    RawClient monitor(vault);
    monitor.hello();
    if (i % 10 == 0) {
      monitor.sendCall("EchoString", {wire::Value::text(QStringLiteral("probe"))});
      monitor.answer();
    }
  }
  std::this_thread::sleep_for(1300ms);
  const QStringList ofTheMonitor = logLines(vault).mid(atStart.size());
  EXPECT_TRUE(ofTheMonitor.isEmpty()) << ofTheMonitor.join(QLatin1Char('\n')).toStdString();

  // Reset requests past the address's mail limit, and wrong reset codes, from many connections.
  long refusals = 0;
  {
    const Flood mails(vault.port(), 32, [&](int) {
      return wire::encodeCall(QStringLiteral("TServerMethodsKM.AccountResetPW_req"),
                              {wire::Value::text(email)});
    });
    const Flood codes(vault.port(), 32, [&](int i) {
      return wire::encodeCall(QStringLiteral("TServerMethodsKM.AccountResetPW"),
                              {wire::Value::text(email), wire::Value::text(QString::number(i)),
                               wire::Value::text(QStringLiteral("abcdef"))});
    });
    std::this_thread::sleep_for(2500ms);
    refusals = mails.answers() + codes.answers();
  }
  vault.stop();  // writes the last bursts' lines
  const QStringList lines = logLines(vault);
  const QStringList added = lines.mid(atStart.size());
  const QString shown = added.join(QLatin1Char('\n'));
  std::printf("%ld refusals, %lld lines:\n%s\n", refusals, static_cast<long long>(added.size()),
              qPrintable(shown));
  EXPECT_GT(refusals, 1000);
  EXPECT_LE(added.size(), 16) << shown.toStdString();
  EXPECT_FALSE(added.filter(QStringLiteral("reset mail not written: 3 within the hour: ")).isEmpty())
      << shown.toStdString();
  EXPECT_TRUE(added.filter(email, Qt::CaseInsensitive).isEmpty()) << "a client's value in the log";
}

namespace {

// The entries of a folder, itself included, that group or others may use, with their modes.
QStringList openToOthers(const QString& folder) {
  QStringList open;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  for (QString path = folder; !path.isEmpty(); path = it.hasNext() ? it.next() : QString()) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) == 0 && (st.st_mode & 077) != 0)
      open << QStringLiteral("%1 %2").arg(st.st_mode & 0777, 0, 8).arg(path);
  }
  return open;
}

void expectOwnerOnly(const QString& folder, const char* when) {
  const QStringList open = openToOthers(folder);
  EXPECT_TRUE(open.isEmpty()) << when << ", open to others:\n" << open.join(QLatin1Char('\n')).toStdString();
}

// Everything in the folder as an earlier version left it: 0644 files in 0755 folders.
void openUp(const QString& folder) {
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    ::chmod(path.toLocal8Bit().constData(), it.fileInfo().isDir() ? 0755 : 0644);
  }
}

struct Umask {
  explicit Umask(mode_t mask) : saved(::umask(mask)) {}
  ~Umask() { ::umask(saved); }
  mode_t saved;
};

}  // namespace

TEST(Bounds, NothingInTheDataFolderIsOpenToOthersWithUmask022NorAfterStartingOnFilesThatWere) {
  const Umask umask(022);
  VaultProcess vault;
  const QString email = QStringLiteral("owner@example.com");
  vault.createAccount(email, QStringLiteral("secret"));
  ASSERT_TRUE(RawClient(vault).callError("AccountResetPW_req", {wire::Value::text(email)}).isEmpty());
  ASSERT_TRUE(QFile::exists(vault.dbPath() + QStringLiteral("-wal")));
  expectOwnerOnly(vault.folder(), "a fresh start");

  // Killed, it leaves its -wal and -shm files; an earlier version left them all readable.
  vault.kill();
  ASSERT_TRUE(QFile::exists(vault.dbPath() + QStringLiteral("-shm")));
  openUp(vault.folder());
  ASSERT_FALSE(openToOthers(vault.folder()).isEmpty());
  vault.restart();
  expectOwnerOnly(vault.folder(), "a start on open files");
  vault.createAccount(QStringLiteral("second@example.com"), QStringLiteral("secret"));
  expectOwnerOnly(vault.folder(), "after a sign-up");
}
