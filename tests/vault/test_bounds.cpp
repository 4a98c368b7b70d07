// What the real service holds under abuse and in plain use: the memory of unfinished requests, the
// size of its log, and who may read its files.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QDirIterator>
#include <QFile>
#include <functional>

#include "platform/wire/SocketIo.h"
#include "platform/wire/WireCodec.h"
#include "support/Flood.h"
#include "support/RawClient.h"
#include "support/Timing.h"
#include "support/VaultProcess.h"

using namespace std::chrono_literals;
using wire::Clock;

namespace {

// The process's resident memory in KiB; -1 when it cannot be read.
long long residentKiB(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toLongLong();
  }
  return -1;
}

// The lines of the service's log so far.
QStringList logLines(const VaultProcess& vault) {
  QFile log(vault.logPath());
  if (!log.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Sends all of `bytes`, waiting for room; false once the service has closed the connection.
bool sendWhileOpen(int fd, const QByteArray& bytes) {
  for (qsizetype sent = 0; sent < bytes.size();) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (n > 0) sent += n;
  }
  return true;
}

QByteArray lengthOf(std::uint32_t size) {
  QByteArray out(4, '\0');
  wire::putFrameLength(reinterpret_cast<unsigned char*>(out.data()), size);
  return out;
}

// An echo of `text` on a connection of its own; false when it was not answered with the text.
bool echoes(const VaultProcess& vault, const QString& text) {
  try {
    RawClient client(vault);
    client.sendCall("EchoString", {wire::Value::text(text)});
    const auto out = client.answer();
    return out.size() == 1 && out[0].second.asText() == text;
  } catch (const std::exception&) {
    return false;
  }
}

struct Sockets {
  std::vector<int> fds;
  ~Sockets() { close(); }
  void close() {
    for (int& fd : fds) wire::closeSocket(fd);
    fds.clear();
  }
};

}  // namespace

TEST(Bounds, ManySlowFramesAtOnceStayWithinTheMemoryBoundWhileAnEchoIsAnswered) {
  // Each connection announces the largest frame, sends 4 MiB of it and goes no further: unbounded,
  // they would hold 192 MiB (the growth is what the service has received, so an allocator's
  // untouched room does not hide it).
  constexpr int kBoundMiB = 32;
  constexpr int kFrames = 48;
  const QByteArray part = lengthOf(wire::kMaxFrameBytes) + QByteArray(4 << 20, 'x');
  // A sanitizer build keeps freed memory aside for a while, which the resident size would count as
  // held: the service is started without that delay.
  const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
  qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "quarantine_size_mb=0");
  VaultProcess vault({QStringLiteral("--request-memory"), QString::number(kBoundMiB)},
                     VaultProcess::Log::Kept);
  qputenv("ASAN_OPTIONS", sanitizer);
  ASSERT_TRUE(echoes(vault, QStringLiteral("warm")));
  const long long before = residentKiB(vault.pid());

  Sockets slow;
  int closedEarly = 0;
  for (int i = 0; i < kFrames; ++i) {
    slow.fds.push_back(wire::connectTcp(vault.host(), QString::number(vault.port()), Clock::now() + 3s, -1));
    if (!sendWhileOpen(slow.fds.back(), part)) ++closedEarly;
  }
  std::this_thread::sleep_for(300ms);  // the service reads what is sent
  const long long grownMiB = (residentKiB(vault.pid()) - before) / 1024;
  std::printf("%d frames of 4 MiB: %d closed while sent, the service grew by %lld MiB\n", kFrames,
              closedEarly, grownMiB);
  EXPECT_LE(grownMiB, kBoundMiB);
  EXPECT_GT(closedEarly, 0);
  // A small request is read and answered meanwhile.
  const auto echo = timed([&] { EXPECT_TRUE(echoes(vault, QStringLiteral("ping"))); });
  EXPECT_LT(echo, 2s);

  // Once the slow frames are gone, their memory is free again: a note of 1 MiB is taken.
  slow.close();
  EXPECT_TRUE(pollUntil([&] { return echoes(vault, QString(1 << 20, QLatin1Char('n'))); }, 5000, 200));

  vault.stop();  // writes the last burst's line
  const QStringList closes = logLines(vault).filter(
      QStringLiteral("connections closed (request frames past the memory bound of 32 MiB)"));
  EXPECT_GE(closes.size(), 1);
  EXPECT_LE(closes.size(), 3) << closes.join(QLatin1Char('\n')).toStdString();
}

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
