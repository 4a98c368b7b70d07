#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>

#include "common/Unit_commonFn.h"

namespace {

#ifdef __APPLE__
const QString kOpenerName = QStringLiteral("open");
#else
const QString kOpenerName = QStringLiteral("xdg-open");
#endif

// A stand-in opener first on PATH: it waits a moment, then records how many arguments it got and
// each of them, NUL-terminated, and fails, so that only a caller that waits sees the record.
class OpenCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("bin")));
    QFile script(dir_.filePath(QStringLiteral("bin/") + kOpenerName));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        "#!/bin/sh\n"
        "sleep 0.2\n"
        "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > "
        "\"$KM_OPEN_RECORD.part\"\n"
        "mv \"$KM_OPEN_RECORD.part\" \"$KM_OPEN_RECORD\"\n"
        "echo noise; echo more noise >&2\n"
        "exit 3\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    oldPath_ = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir_.filePath(QStringLiteral("bin"))) + ':' + oldPath_);
    qputenv("KM_OPEN_RECORD", QFile::encodeName(record()));
  }
  void TearDown() override {
    qputenv("PATH", oldPath_);
    qunsetenv("KM_OPEN_RECORD");
  }
  QString record() const { return dir_.filePath(QStringLiteral("record")); }
  // The arguments the opener recorded; empty when it never ran.
  QList<QByteArray> recordedArguments() const {
    QFile f(record());
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> parts = f.readAll().split('\0');
    parts.removeLast();
    return parts;
  }

  QTemporaryDir dir_;
  QByteArray oldPath_;
};

}  // namespace

TEST_F(OpenCommandTest, HandsTheTargetOverAsOneArgumentAndRunsNothingElse) {
  const QString d = dir_.path();
  const QString targets[] = {
      QStringLiteral(
          "https://a.example/x y \"q\" 'r'; touch %1/p1 $(touch %1/p2) && touch %1/p3 `touch %1/p4` | "
          "touch %1/p5 > %1/p6")
          .arg(d),
      QStringLiteral("www.example.org/path?q=1&r=2"),
      QString(),
      QStringLiteral("https://b\u00fccher.example/\u20ac"),
  };
  for (const QString& target : targets) {
    QFile::remove(record());
    OpenCommand(target);
    EXPECT_EQ(recordedArguments(), (QList<QByteArray>{"1", target.toUtf8()})) << target.toStdString();
  }
  EXPECT_EQ(QDir(d).entryList(QDir::Files), QStringList{QStringLiteral("record")});
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child left behind
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(OpenCommandTest, AMissingOpenerIsSilent) {
  qputenv("PATH", QFile::encodeName(dir_.filePath(QStringLiteral("nowhere"))));
  OpenCommand(QStringLiteral("https://example.org"));
  EXPECT_TRUE(recordedArguments().isEmpty());
}
