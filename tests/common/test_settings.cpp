/*
 * Tests the settings file that getConfigDataStr, getConfigDataInt and setConfigDataStr keep as
 * corvanekm.cpf, in the folder of the program path set with SetParamStr0. Every call, reading
 * calls included, writes the file back in one form. That form has a UTF-8 mark (or the file's own
 * UTF-16 mark), LF line ends, trimmed headers and keys, a blank line after each section, and any
 * missing key added with its default. The tests also set the error messages for bad encodings and
 * for files that cannot be opened or created. Finally, they check what saving does to permissions,
 * symbolic links and new files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <functional>

#include "common/Unit_commonFn.h"
#include "platform/rtl/ParamStr.h"
#include "platform/rtl/SysUtils.h"
#include "support/ErrorOf.h"

namespace {

const QString kServer = QStringLiteral("Remote Server");
const QString kUser = QStringLiteral("User Details");

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The file's folder comes from this program path, so each test works in its own empty folder.
    SetParamStr0(dir_.filePath(QStringLiteral("corvane-keymira")));
  }
  void TearDown() override { SetParamStr0(QString()); }

  QString path() const { return dir_.filePath(QStringLiteral("corvanekm.cpf")); }
  QByteArray bytes() const {
    QFile f(path());
    // A missing file reads as "<missing>", so it can never pass for an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  void write(const QByteArray& content) const {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
  }
  QStringList folderEntries() const {
    // Hidden entries count too, so a leftover file shows up whatever its name.
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QTemporaryDir dir_;
};

// Runs call in a child process without root's powers over file permissions, so that permission
// failures can be seen; answers the message of the error it raised. Empty optional: cannot drop them.
std::optional<QString> errorAsUnprivileged(const std::function<void()>& call) {
  // Without root, permission bits already apply, so the call runs in this process.
  if (::geteuid() != 0) return errorOf(call);
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group is set before the user, because once the user is no longer root setgid would be
    // refused; failing either exits with 2, which the parent turns into an empty optional.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const QByteArray message = errorOf(call).toUtf8();
    // The child ends with _exit, which skips exit handlers and stream flushes inherited from the
    // parent, so the test framework's shutdown does not run twice.
    const bool written = ::write(fds[1], message.constData(), message.size()) == message.size();
    ::_exit(written ? 0 : 3);
  }
  ::close(fds[1]);
  // The write end was closed in the parent above, so read returns 0 once the child exits.
  QByteArray message;
  char buffer[512];
  // Reads until end of file, because a long message can arrive in several 512-byte pieces.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A signal or any nonzero exit (2 or 3) means no complete message was received.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return QString::fromUtf8(message);
}

}  // namespace

TEST_F(Settings, FirstStartFillsTheFileInTheOrderOfUse) {
  EXPECT_EQ(getConfigDataStr(kServer, QStringLiteral("Server IP"), QStringLiteral("vault.example")),
            QStringLiteral("vault.example"));
  EXPECT_EQ(getConfigDataStr(kServer, QStringLiteral("Server port"), QStringLiteral("45050")),
            QStringLiteral("45050"));
  EXPECT_EQ(getConfigDataStr(kUser, QStringLiteral("Email"), QString()), QString());
  // Keys appear in the order they were asked for, each section is created at its first use, and
  // even the empty default for Email is written.
  EXPECT_EQ(bytes(), QByteArray("\xEF\xBB\xBF[Remote Server]\nServer IP=vault.example\nServer port=45050\n\n"
                                "[User Details]\nEmail=\n\n"));

  setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("ann@example.org"));
  // A new key goes at the end of its existing section.
  EXPECT_EQ(getConfigDataInt(kUser, QStringLiteral("Min password length"), 8), 8);
  // A stored value wins over the default passed.
  EXPECT_EQ(getConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("unused")),
            QStringLiteral("ann@example.org"));
  EXPECT_EQ(bytes(), QByteArray("\xEF\xBB\xBF[Remote Server]\nServer IP=vault.example\nServer port=45050\n\n"
                                "[User Details]\nEmail=ann@example.org\nMin password length=8\n\n"));
  EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("corvanekm.cpf")});  // no temporary files left
}

TEST_F(Settings, AReadingCallRewritesAHandWrittenFileInTheProgramsFormat) {
  // In the result, the comment line, the stray line before any section and the blank lines are
  // dropped. The header loses the padding around its brackets but keeps its case. Keys match
  // whatever their case and lose the spaces around "=". The line without "=" stays in place, and
  // CRLF becomes LF.
  write(
      "; written by hand\r\nstray line\r\n\r\n  [ user details ]  \r\n\temail  =  ann@example.org \r\n"
      "note without equals\r\nmin password length= 12\r\n");
  EXPECT_EQ(getConfigDataStr(kUser, QStringLiteral("Email"), QString()), QStringLiteral("ann@example.org"));
  EXPECT_EQ(getConfigDataInt(kUser, QStringLiteral("Min password length"), 8), 12);
  EXPECT_EQ(bytes(), QByteArray("\xEF\xBB\xBF[user details]\nemail=ann@example.org\nnote without equals\n"
                                "min password length=12\n\n"));

  setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("bob@example.org"));
  // Saving writes the key with the caller's spelling, Email, while every other line keeps its own.
  EXPECT_EQ(bytes(), QByteArray("\xEF\xBB\xBF[user details]\nEmail=bob@example.org\nnote without equals\n"
                                "min password length=12\n\n"));
}

TEST_F(Settings, IntegerValuesThatDoNotReadGiveTheDefaultAndStayAsStored) {
  struct Case {
    QByteArray stored;
    std::int32_t expected;
  };
  // Rows: no digits, an empty value, 2^31 (one past the int32 maximum) and trailing letters all
  // give the default 8. A 0x, $ or x prefix reads hex, so 10 gives 16, and surrounding spaces are
  // ignored.
  const Case cases[] = {{"abc", 8},  {"", 8},     {"2147483648", 8}, {"12a", 8},    {"0x10", 16},
                        {"$10", 16}, {"x10", 16}, {"-3", -3},        {"  12  ", 12}};
  for (const auto& c : cases) {
    write("[User Details]\nMin password length=" + c.stored + "\n");
    EXPECT_EQ(getConfigDataInt(kUser, QStringLiteral("Min password length"), 8), c.expected)
        << c.stored.data();
    // The stored text is only trimmed, never replaced by the default.
    EXPECT_EQ(bytes(), "\xEF\xBB\xBF[User Details]\nMin password length=" + c.stored.trimmed() + "\n\n");
  }
}

TEST_F(Settings, ValuesAreStoredAsGivenAndReadBackTrimmed) {
  write("[User Details]\nEmail=\n");
  // An empty stored value comes back as empty; the default is used only when the key is absent.
  EXPECT_EQ(getConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("default")), QString());
  EXPECT_EQ(bytes(), QByteArray("\xEF\xBB\xBF[User Details]\nEmail=\n\n"));

  setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral(" padded "));
  EXPECT_EQ(bytes(), QByteArray("\xEF\xBB\xBF[User Details]\nEmail= padded \n\n"));
  // Padding is stored as given but trimmed on reading.
  EXPECT_EQ(getConfigDataStr(kUser, QStringLiteral("Email"), QString()), QStringLiteral("padded"));

  setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("a=b==c"));
  // Only the first "=" splits key from value.
  EXPECT_EQ(getConfigDataStr(kUser, QStringLiteral("Email"), QString()), QStringLiteral("a=b==c"));

  // A line break would let a value write lines of its own into the file.
  setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("x\r\n[Remote Server]\nServer IP=evil"));
  EXPECT_EQ(getConfigDataStr(kServer, QStringLiteral("Server IP"), QStringLiteral("good")),
            QStringLiteral("good"));
  // CR and LF each became a space, so "x\r\n" reads as x followed by two spaces. No new section
  // was written, and Server IP still falls back to its default.
  EXPECT_EQ(getConfigDataStr(kUser, QStringLiteral("Email"), QString()),
            QStringLiteral("x  [Remote Server] Server IP=evil"));
}

TEST_F(Settings, TheFirstOfTwoSectionsOfOneNameIsUsed) {
  write(
      "[User Details]\nEmail=first\n[Remote Server]\nServer IP=h\n[User Details]\nEmail=second\nOnly=here\n");
  // The first User Details section answers; its twin is never read.
  EXPECT_EQ(getConfigDataStr(kUser, QStringLiteral("Email"), QString()), QStringLiteral("first"));
  EXPECT_EQ(getConfigDataStr(kUser, QStringLiteral("Only"), QStringLiteral("d")), QStringLiteral("d"));
  setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("new"));
  // The key Only, missing from the first section, was added there with its default d, and the
  // second section was written back unchanged.
  EXPECT_EQ(bytes(),
            QByteArray("\xEF\xBB\xBF[User Details]\nEmail=new\nOnly=d\n\n[Remote Server]\nServer IP=h\n\n"
                       "[User Details]\nEmail=second\nOnly=here\n\n"));
}

TEST_F(Settings, Utf16FilesKeepTheirEncodingAndMark) {
  for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
    const QString before = QStringLiteral("[User Details]\r\nEmail=j\u00f6rg@example.org\r\n");
    QStringEncoder encoder(encoding);
    const QByteArray mark =
        encoding == QStringConverter::Utf16LE ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    // FF FE and FE FF are the little- and big-endian UTF-16 byte order marks.
    write(mark + QByteArray(encoder(before)));

    EXPECT_EQ(getConfigDataStr(kUser, QStringLiteral("Email"), QString()),
              QStringLiteral("j\u00f6rg@example.org"));
    setConfigDataStr(kUser, QStringLiteral("Name"), QStringLiteral("\u20ac\U0001F600"));
    const QString after =
        QStringLiteral("[User Details]\nEmail=j\u00f6rg@example.org\nName=\u20ac\U0001F600\n\n");
    // The file keeps its UTF-16 encoding and mark, CRLF becomes LF, and a character outside the
    // BMP, stored as a surrogate pair, survives.
    EXPECT_EQ(bytes(), mark + QByteArray(encoder(after)));
  }
}

TEST_F(Settings, TextThatIsNotValidInItsEncodingFailsEveryCallAndStaysUntouched) {
  // Each is invalid for the way it is read: byte E9 alone is not UTF-8, C0 80 is an overlong form,
  // and three bytes after the mark leave half a UTF-16 unit.
  const QByteArray files[] = {
      "[User Details]\nEmail=caf\xE9\n",               // Latin-1, no mark
      "\xEF\xBB\xBF[User Details]\nEmail=\xC0\x80\n",  // overlong form after a UTF-8 mark
      QByteArrayLiteral("\xFF\xFE[\0U"),               // UTF-16 cut in the middle of a unit
  };
  for (const QByteArray& content : files) {
    write(content);
    EXPECT_EQ(
        errorOf([] { getConfigDataStr(kUser, QStringLiteral("Email"), QString()); }),
        QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page"));
    EXPECT_EQ(
        errorOf([] { setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("x")); }),
        QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page"));
    // Neither the failed read nor the failed save changed a byte.
    EXPECT_EQ(bytes(), content);
  }
}

TEST_F(Settings, AFileThatCannotBeWrittenFailsEveryCallNamingItsFullPath) {
  // A folder that does not exist.
  SetParamStr0(dir_.filePath(QStringLiteral("missing/corvane-keymira")));
  const QString missing = dir_.filePath(QStringLiteral("missing/corvanekm.cpf"));
  // Even a reading call fails with the create error, because it writes the file back.
  EXPECT_EQ(errorOf([] { getConfigDataStr(kUser, QStringLiteral("Email"), QString()); }),
            QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(missing));
  EXPECT_EQ(errorOf([] { getConfigDataInt(kUser, QStringLiteral("Min password length"), 8); }),
            QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(missing));

  // A folder standing where the file should be.
  SetParamStr0(dir_.filePath(QStringLiteral("corvane-keymira")));
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("corvanekm.cpf")));
  // A folder in the file's place gives the create error with the message for a directory.
  EXPECT_EQ(errorOf([] { setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("x")); }),
            QStringLiteral("Cannot create file \"%1\". Is a directory").arg(path()));
  // Nothing else, such as a temporary file, was left beside it.
  EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("corvanekm.cpf")});
}

TEST_F(Settings, PermissionsDecideBetweenTheOpenAndTheCreateError) {
  // QTemporaryDir makes its folder 0700; 0755 lets the unprivileged child reach the case folders
  // inside it.
  ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
  struct Case {
    const char* name;
    mode_t folderMode;
    std::optional<mode_t> fileMode;  // none: no file
    const char* error;               // "" when the call succeeds
  };
  // A file that can be written but not read gives the open error, and every other failure gives
  // the create error. A writable file saves even in a folder that cannot be written, so saving
  // needs no new entry in the folder.
  const Case cases[] = {
      {"folder without write permission", 0555, std::nullopt, "Cannot create file \"%1\". Permission denied"},
      {"file without write permission", 0777, 0444, "Cannot create file \"%1\". Permission denied"},
      {"file that cannot be read", 0777, 0222, "Cannot open file \"%1\". Permission denied"},
      {"file that cannot be read nor written", 0777, 0000, "Cannot create file \"%1\". Permission denied"},
      {"writable file in a folder that is not", 0555, 0666, ""},
  };
  const auto content = [](const char* email) {
    return QByteArray("\xEF\xBB\xBF[User Details]\nEmail=") + email + "\n\n";
  };
  for (const auto& c : cases) {
    const QString folder = dir_.filePath(QString::fromLatin1(c.name).replace(u' ', u'-'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/corvanekm.cpf");
    if (c.fileMode) {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(content("kept"));
      f.close();
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), *c.fileMode), 0);
    }
    // The folder mode is set last, after the file is written, because 0555 would block creating
    // it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
    SetParamStr0(folder + QStringLiteral("/corvane-keymira"));

    const auto message = errorAsUnprivileged(
        [] { setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("changed")); });
    // When running as root with no way to drop the privileges, the rest of the test is skipped.
    if (!message) GTEST_SKIP() << "cannot give up root's file powers here";
    EXPECT_EQ(*message, *c.error ? QString::fromLatin1(c.error).arg(file) : QString()) << c.name;

    // Opened up again so the checks below can list the folder and the temporary folder can be
    // removed.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    // A failed save leaves no file behind, and a successful one adds no extra file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), c.fileMode ? 1 : 0) << c.name;
    if (c.fileMode) {
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      // The content changed only in the case where the call succeeded.
      EXPECT_EQ(f.readAll(), content(*c.error ? "kept" : "changed")) << c.name;
    }
  }
}

TEST_F(Settings, SavingKeepsPermissionsAndLinksAndGivesNewFilesTheUmask) {
  // A new file gets 0666 masked by the umask: 0666 & ~027 = 0640.
  const mode_t old = ::umask(027);
  getConfigDataStr(kUser, QStringLiteral("Email"), QString());
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0604), 0);
  setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("x"));
  ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
  // An existing file keeps its mode, 0604, across a save.
  EXPECT_EQ(st.st_mode & 0777, 0604u);

  const QString real = dir_.filePath(QStringLiteral("real.cpf"));
  ASSERT_TRUE(QFile::rename(path(), real));
  ASSERT_TRUE(QFile::link(real, path()));
  setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("through the link"));
  // The save went through the link into real.cpf: path() is still a link, and reading it gives the
  // new value.
  EXPECT_TRUE(QFileInfo(path()).isSymLink());
  EXPECT_EQ(getConfigDataStr(kUser, QStringLiteral("Email"), QString()), QStringLiteral("through the link"));
}

TEST_F(Settings, ABareProgramNameUsesTheCurrentFolder) {
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  // With no folder in the program name, the file goes in the current folder.
  SetParamStr0(QStringLiteral("corvane-keymira"));
  setConfigDataStr(kUser, QStringLiteral("Email"), QStringLiteral("here"));
  QDir::setCurrent(previous);
  EXPECT_EQ(bytes(), QByteArray("\xEF\xBB\xBF[User Details]\nEmail=here\n\n"));
}
