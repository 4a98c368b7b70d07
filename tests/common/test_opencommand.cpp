/*
 * Checks that OpenCommand hands a target to the platform's opener as a single argument with no
 * shell in between. It also checks that the call returns without waiting for the opener, that the
 * opener is reaped when it ends, and that a missing opener causes no error. Each test puts a
 * script with the opener's name in a temporary bin folder at the head of PATH. The test then reads
 * back what that script recorded.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "common/Unit_commonFn.h"
#include "support/ChildProcesses.h"
#include "support/Timing.h"

namespace {

#ifdef __APPLE__
// macOS opens targets with open; other systems use xdg-open.
const QString kOpenerName = QStringLiteral("open");
#else
const QString kOpenerName = QStringLiteral("xdg-open");
#endif

// A stand-in opener first on PATH: it records how many arguments it got and each of them,
// NUL-terminated, then stays like a browser in the foreground until the test releases it (10 s at
// most), and fails.
class OpenCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("bin")));
    QFile script(dir_.filePath(QStringLiteral("bin/") + kOpenerName));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes to a .part file and renames it, so a test that polls for record never
    // reads it half written.
    script.write(
        "#!/bin/sh\n"
        "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > "
        "\"$KM_OPEN_RECORD.part\"\n"
        "mv \"$KM_OPEN_RECORD.part\" \"$KM_OPEN_RECORD\"\n"
        "echo noise; echo more noise >&2\n"
        "i=0; while [ ! -e \"$KM_OPEN_RELEASE\" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
        "exit 3\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    oldPath_ = qgetenv("PATH");
    // Prepended, so this script is found before any real opener.
    qputenv("PATH", QFile::encodeName(dir_.filePath(QStringLiteral("bin"))) + ':' + oldPath_);
    qputenv("KM_OPEN_RECORD", QFile::encodeName(record()));
    qputenv("KM_OPEN_RELEASE", QFile::encodeName(release()));
  }
  void TearDown() override {
    releaseOpeners();
    qputenv("PATH", oldPath_);
    qunsetenv("KM_OPEN_RECORD");
    qunsetenv("KM_OPEN_RELEASE");
  }
  QString release() const { return dir_.filePath(QStringLiteral("release")); }
  // Creating the release file ends every waiting script at its next 0.1 s check; TearDown calls
  // this so no script outlives a test by up to 10 s.
  void releaseOpeners() {
    QFile f(release());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QString record() const { return dir_.filePath(QStringLiteral("record")); }
  // The arguments the opener recorded; empty when it never ran.
  QList<QByteArray> recordedArguments() const {
    QFile f(record());
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> parts = f.readAll().split('\0');
    // Each argument ends with NUL, so split leaves an empty part after the last one; removeLast
    // drops it.
    parts.removeLast();
    return parts;
  }

  QTemporaryDir dir_;
  QByteArray oldPath_;
};

}  // namespace

TEST_F(OpenCommandTest, HandsTheTargetOverAsOneArgumentAndRunsNothingElse) {
  const QString d = dir_.path();
  // If any shell read the first target, its touch commands would create files p1 to p6 in the
  // temporary folder; the listing check below finds only record and release.
  const QString targets[] = {
      QStringLiteral(
          "https://a.example/x y \"q\" 'r'; touch %1/p1 $(touch %1/p2) && touch %1/p3 `touch %1/p4` | "
          "touch %1/p5 > %1/p6")
          .arg(d),
      QStringLiteral("www.example.org/path?q=1&r=2"),
      QString(),
      QStringLiteral("https://b\u00fccher.example/\u20ac"),
  };
  // Released up front, so each opener exits as soon as it has recorded.
  releaseOpeners();
  for (const QString& target : targets) {
    // Removed first, so the poll waits for this call's record and not the previous one.
    QFile::remove(record());
    OpenCommand(target);
    EXPECT_TRUE(pollUntil([&] { return QFile::exists(record()); })) << target.toStdString();
    // "1" is the argument count: the whole target, spaces and quotes included, arrives as one
    // UTF-8 argument, and the empty target arrives as one empty argument.
    EXPECT_EQ(recordedArguments(), (QList<QByteArray>{"1", target.toUtf8()})) << target.toStdString();
  }
  EXPECT_EQ(QDir(d).entryList(QDir::Files),
            (QStringList{QStringLiteral("record"), QStringLiteral("release")}));
  EXPECT_TRUE(pollUntil([] { return childProcesses().empty(); }));  // no child left behind, not even a zombie
}

TEST_F(OpenCommandTest, ReturnsAtOnceWhileTheOpenerStaysAndReapsItWhenItEnds) {
  const QString target = QStringLiteral("https://example.org/guide");
  QElapsedTimer clock;
  clock.start();
  OpenCommand(target);
  // OpenCommand must return within 100 ms even though the opener waits up to 10 s for its release.
  EXPECT_LT(clock.elapsed(), 100);
  ASSERT_TRUE(pollUntil([&] { return QFile::exists(record()); }));
  EXPECT_EQ(recordedArguments(), (QList<QByteArray>{"1", target.toUtf8()}));
  // The opener is still there, running: nobody waited for it.
  const std::vector<ChildProcess> running = childProcesses();
  ASSERT_EQ(running.size(), 1U);
  // State Z would mean the opener had exited and was never reaped; here it must still be running.
  EXPECT_NE(running[0].state, 'Z');

  releaseOpeners();
  // After the release the script exits with status 3, and its process entry must vanish, which
  // shows it was reaped.
  EXPECT_TRUE(pollUntil([] { return childProcesses().empty(); }));
}

TEST_F(OpenCommandTest, AMissingOpenerIsSilent) {
  // PATH holds only a folder that does not exist, so no opener can be found; the call must neither
  // throw nor leave a record.
  qputenv("PATH", QFile::encodeName(dir_.filePath(QStringLiteral("nowhere"))));
  OpenCommand(QStringLiteral("https://example.org"));
  EXPECT_TRUE(recordedArguments().isEmpty());
}
