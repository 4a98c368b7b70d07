// The service a test starts goes with the test program however that ends: a ctest time-out kills the
// program outright, and neither a running service nor its folder may stay behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdio>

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
  QElapsedTimer clock;
  clock.start();
  while (service == 0 && clock.elapsed() < 30000 && program.waitForReadyRead(1000)) {
    while (program.canReadLine()) {
      const QString line = QString::fromLocal8Bit(program.readLine()).trimmed();
      if (!line.startsWith(QStringLiteral("service "))) continue;
      service = line.section(u' ', 1, 1).toLongLong();
      folder = line.section(u' ', 2);
    }
  }
  ASSERT_GT(service, 0) << "the program did not start its service";
  ASSERT_TRUE(QDir(folder).exists());

  program.kill();  // as a time-out does: no destructor runs
  program.waitForFinished(5000);
  clock.restart();
  while (!ended(service) && clock.elapsed() < 5000) QThread::msleep(10);
  EXPECT_TRUE(ended(service)) << "the service outlived its test program";
  if (!ended(service)) ::kill(static_cast<pid_t>(service), SIGKILL);

  RemoveFoldersOfEndedTestPrograms();  // what the next test program does first
  EXPECT_FALSE(QDir(folder).exists()) << folder.toStdString();
}
