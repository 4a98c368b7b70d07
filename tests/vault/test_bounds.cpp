// What the real service holds under abuse and in plain use: who may read its files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDirIterator>
#include <QFile>

#include "support/RawClient.h"
#include "support/VaultProcess.h"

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
