// The service a test starts goes with the test program however that ends: a ctest time-out kills the
// program outright, and neither a running service nor its folder may stay behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/ChildProcesses.h"
#include "support/VaultProcess.h"

namespace {

// Gone, or a zombie nobody has reaped yet: either way it no longer runs.
bool ended(qint64 pid) {
  const std::optional<ProcessStat> stat = processStat(static_cast<pid_t>(pid));
  return !stat || stat->state == 'Z';
}

}  // namespace

TEST(VaultProcessFixture, AKilledTestProgramLeavesNeitherServiceNorFolder) {
  if (qEnvironmentVariableIsSet("KM_HOLD_SERVICE")) {
    // The test program this test runs and kills: it starts a service and waits.
    VaultProcess vault;
    std::printf("service %lld %s\n", static_cast<long long>(vault.pid()), qPrintable(vault.folder()));
    std::fflush(stdout);
    QThread::sleep(60);
    return;
  }
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("KM_HOLD_SERVICE"), QStringLiteral("1"));
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--gtest_filter=VaultProcessFixture.AKilledTestProgramLeavesNeitherServiceNorFolder")});
  qint64 service = 0;
  QString folder;
  // A loaded machine may keep the program silent for seconds while its service starts: only the
  // deadline or the program's end stops the wait.
  const QDeadlineTimer deadline(30000);
  while (service == 0 && !deadline.hasExpired() && program.state() != QProcess::NotRunning) {
    program.waitForReadyRead(100);
    while (program.canReadLine()) {
      const QString line = QString::fromLocal8Bit(program.readLine()).trimmed();
      if (!line.startsWith(QStringLiteral("service "))) continue;
      service = line.section(u' ', 1, 1).toLongLong();
      folder = line.section(u' ', 2);
    }
  }
  ASSERT_GT(service, 0) << "the program did not start its service; its exit code: " << program.exitCode();
  ASSERT_TRUE(QDir(folder).exists());

  program.kill();  // as a time-out does: no destructor runs
  ASSERT_TRUE(program.waitForFinished(30000));
  QElapsedTimer clock;
  clock.start();
  while (!ended(service) && clock.elapsed() < 30000) QThread::msleep(10);
  EXPECT_TRUE(ended(service)) << "the service outlived its test program";
  if (!ended(service)) ::kill(static_cast<pid_t>(service), SIGKILL);

  RemoveFoldersOfEndedTestPrograms();  // what the next test program does first
  EXPECT_FALSE(QDir(folder).exists()) << folder.toStdString();
}

TEST(VaultProcessFixture, CleanersAtOnceRemoveTheFolderOfAnEndedProgramWhole) {
  // The folder of a program that has ended, with enough files for two removals to overlap.
  QProcess ended;
  ended.start(QStringLiteral("true"));
  ASSERT_TRUE(ended.waitForStarted());
  const qint64 owner = ended.processId();
  ASSERT_TRUE(ended.waitForFinished());
  // Filled under a name no cleaner looks at, then moved into place at once.
  QTemporaryDir filling(QDir::temp().filePath(QStringLiteral("km-filling-XXXXXX")));
  ASSERT_TRUE(filling.isValid());
  ASSERT_TRUE(QDir(filling.path()).mkdir(QStringLiteral("outbox")));
  for (int i = 0; i < 2000; ++i) {
    QFile file(QStringLiteral("%1/%2/%3.txt")
                   .arg(filling.path(), i % 2 ? QStringLiteral("outbox") : QString())
                   .arg(i));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString folder = QDir::temp().filePath(
      QStringLiteral("km-vault-%1-cleanup%2").arg(owner).arg(QCoreApplication::applicationPid()));
  ASSERT_TRUE(QDir::temp().rename(filling.path(), folder));
  filling.setAutoRemove(false);

  std::vector<std::thread> cleaners;
  for (int i = 0; i < 4; ++i) cleaners.emplace_back(RemoveFoldersOfEndedTestPrograms);
  for (std::thread& cleaner : cleaners) cleaner.join();
  EXPECT_FALSE(QDir(folder).exists());
  QDir(folder).removeRecursively();
}
