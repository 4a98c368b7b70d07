// The service under load and abuse: idle, slow and stalled peers, huge requests, floods of
// connections past the cap, long lists sent while they are read, and what closes a connection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/wire/SocketIo.h"
#include "platform/wire/WireCodec.h"
#include "support/Loopback.h"
#include "support/Timing.h"
#include "support/VaultProcess.h"
#include "vault/ConnectionEvents.h"
#include "vault/InProcessVault.h"
#include "vault/SeedEntries.h"
#include "vault/VaultServer.h"

using namespace std::chrono_literals;
using wire::Clock;

namespace {

int connectTo(std::uint16_t port) {
  return wire::connectTcp(QStringLiteral("127.0.0.1"), QString::number(port), Clock::now() + 2s, -1);
}

void sendAll(int fd, const QByteArray& bytes) {
  ASSERT_EQ(::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL),
            bytes.size());
}

QByteArray lengthOf(std::uint32_t size) {
  QByteArray out;
  for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((size >> shift) & 0xFF));
  return out;
}

// The body length a frame starts with.
qsizetype lengthIn(const QByteArray& frame) {
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(frame[i]);
  return static_cast<qsizetype>(size);
}

// Sends one request and answers the answer's body; empty when the exchange failed.
QByteArray exchange(int fd, const QByteArray& request) {
  QByteArray answer;
  if (!wire::writeFrame(fd, request, Clock::now() + 5s, -1).ok()) return {};
  if (!wire::readFrame(fd, answer, Clock::now() + 10s, -1).ok()) return {};
  return answer;
}

QByteArray echoRequest(const QString& text) {
  return wire::encodeCall(QStringLiteral("TServerMethodsKM.EchoString"), {wire::Value::text(text)});
}

bool echoes(int fd, const QString& text = QStringLiteral("ping")) {
  try {
    const auto out = wire::decodeCallAnswer(exchange(fd, echoRequest(text)));
    return out.size() == 1 && out[0].second.asText() == text;
  } catch (const Exception&) {
    return false;
  }
}

// How long until the service closed fd, counted from `since`; nullopt when it stayed open past `limit`.
std::optional<std::chrono::milliseconds> closedAfter(int fd, Clock::time_point since,
                                                     std::chrono::milliseconds limit) {
  char buf[4096];
  while (Clock::now() < since + limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
    }
  }
  return std::nullopt;
}

// A connection whose receive buffer is set before it connects, so that the window it offers stays
// that small; non-blocking, as the wire's frame functions expect. -1 when it cannot connect.
int connectWithReceiveBuffer(std::uint16_t port, int bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in addr = loopbackAddress(port);
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
    wire::closeSocket(fd);
  }
  return fd;
}

// Sends `bytes` in pieces of `piece` bytes, one every 100 ms; false when the service closed fd first.
bool sendPaced(int fd, const QByteArray& bytes, qsizetype piece) {
  for (qsizetype sent = 0; sent < bytes.size(); sent += piece) {
    const QByteArray part = bytes.mid(sent, piece);
    if (::send(fd, part.constData(), static_cast<std::size_t>(part.size()), MSG_NOSIGNAL) != part.size())
      return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

QByteArray framed(const QByteArray& body) {
  return lengthOf(static_cast<std::uint32_t>(body.size())) + body;
}

// The service's end of a connection that this process made to a service running in it; -1 when
// the service has not accepted it.
int servingEnd(int fd) {
  sockaddr_in mine{}, theirs{};
  socklen_t len = sizeof mine;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &len);
  len = sizeof theirs;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &len);
  for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
    const int other = name.toInt();
    sockaddr_in local{}, peer{};
    len = sizeof local;
    if (other == fd || ::getsockname(other, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
        local.sin_family != AF_INET || local.sin_port != theirs.sin_port)
      continue;
    len = sizeof peer;
    if (::getpeername(other, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_port == mine.sin_port)
      return other;
  }
  return -1;
}

struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int& fd : fds) wire::closeSocket(fd);
  }
};

// A thread that sends on a socket, joined however the test body is left: the socket is shut down
// first, so a send that the service no longer takes ends at once.
class Sender {
 public:
  Sender(int fd, std::function<void()> send) : fd_(fd), thread_(std::move(send)) {}
  ~Sender() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

 private:
  int fd_;
  std::thread thread_;
};

}  // namespace

TEST(Server, ServesANewClientWithinASecondBesideAThousandIdleAndSlowConnections) {
  constexpr int kIdle = 1000;
  constexpr int kSlow = 20;
  // Both ends of every connection live in this process.
  if (const long limit = vault::raiseOpenFileLimit(); limit < 2 * (kIdle + kSlow) + 200) {
    GTEST_SKIP() << "needs more open files than the limit of " << limit;
  }
  const vault::InProcessVault served;
  Sockets idle;
  Sockets slow;
  for (int i = 0; i < kIdle; ++i) idle.fds.push_back(connectTo(served.port()));
  for (int i = 0; i < kSlow; ++i) {
    slow.fds.push_back(connectTo(served.port()));
    sendAll(slow.fds.back(), lengthOf(1000));
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {  // a byte every 200 ms from each slow sender
    while (!stop) {
      for (int fd : slow.fds) ::send(fd, "x", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(200ms);
    }
  });

  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    int fd = connectTo(served.port());
    EXPECT_NO_THROW(wire::decodeHelloAnswer(exchange(fd, wire::encodeHello())));
    EXPECT_TRUE(echoes(fd));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT(took, 1s) << "client " << i << " took " << took.count() << " ms";
    wire::closeSocket(fd);
  }
  EXPECT_TRUE(echoes(idle.fds.front()));
  EXPECT_TRUE(echoes(idle.fds.back()));
  stop = true;
  trickle.join();
}

TEST(Server, IdleAndStalledConnectionsAreClosedOnTime) {
  const vault::ServerOptions options{.idleTimeout = 600ms, .stallTimeout = 300ms};
  const vault::InProcessVault served(options);
  struct Case {
    const char* name;
    bool exchangeFirst;
    QByteArray bytes;  // sent, then nothing more
    std::chrono::milliseconds expected;
  };
  const Case cases[] = {
      {"silent from the start", false, {}, options.idleTimeout},
      {"silent after an answer", true, {}, options.idleTimeout},
      {"half a length", false, QByteArray("\0\0", 2), options.stallTimeout},
      {"a length and part of the body", true, lengthOf(100) + "{\"op\":", options.stallTimeout},
  };
  Sockets sockets;
  std::vector<Clock::time_point> since;
  for (const Case& c : cases) {
    sockets.fds.push_back(connectTo(served.port()));
    if (c.exchangeFirst) {
      EXPECT_TRUE(echoes(sockets.fds.back())) << c.name;
    }
    if (!c.bytes.isEmpty()) sendAll(sockets.fds.back(), c.bytes);
    since.push_back(Clock::now());
  }
  std::vector<std::optional<std::chrono::milliseconds>> closed(std::size(cases));
  std::vector<std::thread> waits;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    waits.emplace_back([&, i] { closed[i] = closedAfter(sockets.fds[i], since[i], 3s); });
  }
  for (auto& w : waits) w.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(closed[i].has_value()) << cases[i].name << ": still open after 3 s";
    EXPECT_GE(*closed[i], cases[i].expected - 20ms) << cases[i].name;
    EXPECT_LT(*closed[i], cases[i].expected + 700ms) << cases[i].name;
  }
}

TEST(Server, SlowButSteadyPeersAreServedAndStoppedOnesDropped) {
  const vault::InProcessVault served(vault::ServerOptions{.stallTimeout = 300ms});

  // A request sent a byte every 100 ms takes ten times the stall time, yet is answered.
  int sender = connectTo(served.port());
  const QByteArray hello = wire::encodeHello();
  const QByteArray frame = lengthOf(static_cast<std::uint32_t>(hello.size())) + hello;
  for (const char byte : frame) {
    sendAll(sender, QByteArray(1, byte));
    std::this_thread::sleep_for(100ms);
  }
  QByteArray answer;
  ASSERT_TRUE(wire::readFrame(sender, answer, Clock::now() + 5s, -1).ok());
  EXPECT_NO_THROW(wire::decodeHelloAnswer(answer));
  wire::closeSocket(sender);

  // An answer of 3 MiB (the longest text a call takes, in three-byte characters), read 256 KiB at a
  // time with pauses below the stall time, arrives whole.
  const QString big(1 << 20, QChar(0x20AC));
  int reader = connectTo(served.port());
  ASSERT_TRUE(wire::writeFrame(reader, echoRequest(big), Clock::now() + 10s, -1).ok());
  QByteArray received;
  std::vector<char> chunk(256 << 10);
  for (auto start = Clock::now(); Clock::now() < start + 20s;) {
    std::this_thread::sleep_for(100ms);
    const ssize_t n = ::recv(reader, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN)) break;
    if (n > 0) received.append(chunk.data(), n);
    if (received.size() >= 4 && received.size() >= 4 + lengthIn(received)) break;
  }
  ASSERT_GT(received.size(), 4);
  const auto out = wire::decodeCallAnswer(received.mid(4));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].second.asText().size(), big.size());
  EXPECT_TRUE(echoes(reader));
  wire::closeSocket(reader);

  // A reader that stops taking its answers is dropped after the stall time: it asks for more
  // answers than the socket buffers hold and reads none of them for a while.
  int stopped = connectTo(served.port());
  const int small = 64 * 1024;
  ::setsockopt(stopped, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  constexpr int kAsked = 16;
  std::thread asker([&] {
    for (int i = 0; i < kAsked; ++i) {
      if (!wire::writeFrame(stopped, echoRequest(big), Clock::now() + 5s, -1).ok()) break;
    }
  });
  std::this_thread::sleep_for(1500ms);
  int answers = 0;
  while (answers < kAsked && wire::readFrame(stopped, answer, Clock::now() + 5s, -1).ok()) ++answers;
  asker.join();
  EXPECT_LT(answers, kAsked);
  wire::closeSocket(stopped);
}

TEST(Server, AReaderWithASmallBufferThatTakesPipelinedAnswersSteadilyGetsThemAll) {
  // Only silence counts: each answer takes this reader several stall times, yet no byte of it
  // waits that long.
  constexpr auto kStall = 300ms;
  struct Case {
    const char* name;
    int serviceSendBuffer;  // bytes; 0: as the kernel grows it
  };
  const Case cases[] = {
      // On loopback the kernel grows it to megabytes: the service writes rarely, and much at a time.
      {"the service's send buffer grown by loopback", 0},
      // As over a slow link: every few KiB the reader takes lets the service write again, many
      // times within each tick of its timers.
      {"a small send buffer of the service", 16 << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vault::InProcessVault served(vault::ServerOptions{.stallTimeout = kStall});
    // A small receive buffer, set before connecting, leaves the pace to the reader rather than to
    // the socket buffers of loopback.
    const Sockets sockets{{connectWithReceiveBuffer(served.port(), 16 << 10)}};
    const int fd = sockets.fds.front();
    ASSERT_GE(fd, 0);
    if (c.serviceSendBuffer > 0) {
      ASSERT_TRUE(echoes(fd));  // accepted
      const int servingFd = servingEnd(fd);
      ASSERT_GE(servingFd, 0);
      ASSERT_EQ(::setsockopt(servingFd, SOL_SOCKET, SO_SNDBUF, &c.serviceSendBuffer, sizeof(int)), 0);
    }
    const QString big(1 << 20, QChar(0x20AC));  // answers of 3 MiB
    constexpr int kAsked = 2;
    const Sender asker(fd, [&] {
      for (int i = 0; i < kAsked; ++i) {
        if (!wire::writeFrame(fd, echoRequest(big), Clock::now() + 30s, -1).ok()) break;
      }
    });
    int answers = 0;
    QByteArray received;
    std::vector<char> chunk(32 << 10);
    const auto start = Clock::now();
    while (answers < kAsked && Clock::now() < start + 30s) {
      std::this_thread::sleep_for(10ms);
      const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
      if (n > 0) received.append(chunk.data(), n);
      while (received.size() >= 4 && received.size() >= 4 + lengthIn(received)) {
        const auto out = wire::decodeCallAnswer(received.mid(4, lengthIn(received)));
        EXPECT_EQ(out.at(0).second.asText().size(), big.size());
        received.remove(0, 4 + lengthIn(received));
        ++answers;
      }
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(answers, kAsked) << "the service closed the connection after " << took.count() << " ms";
    EXPECT_GT(took, kAsked * 2 * kStall);
  }
}

TEST(Server, OnlyAFailureClosesAConnectionWhoseRequestAWorkerHas) {
  using vault::EventAction;
  using vault::Phase;
  struct Case {
    const char* name;
    Phase phase;
    bool unsent;
    std::uint32_t events;
    EventAction expected;
  };
  const Case cases[] = {
      // A wake-up of the loop wrote the last queued frame; an EPOLLOUT of the same batch is stale.
      {"a stale EPOLLOUT while the worker makes more rows", Phase::Writing, false, EPOLLOUT,
       EventAction::Ignore},
      {"a stale EPOLLIN of the frame that started the request", Phase::Handling, false, EPOLLIN,
       EventAction::Ignore},
      {"an error while the worker runs", Phase::Handling, false, EPOLLERR | EPOLLHUP, EventAction::Fail},
      {"a hang-up while the worker makes more rows", Phase::Writing, false, EPOLLHUP, EventAction::Fail},
      {"room for queued frames", Phase::Writing, true, EPOLLOUT, EventAction::Write},
      {"an error with queued frames", Phase::Writing, true, EPOLLERR, EventAction::Write},
      {"a stale EPOLLIN with queued frames", Phase::Writing, true, EPOLLIN, EventAction::Ignore},
      {"a request begins", Phase::Idle, false, EPOLLIN, EventAction::Read},
      {"a hang-up between requests", Phase::Idle, false, EPOLLIN | EPOLLHUP, EventAction::Read},
      {"more of a frame", Phase::Reading, false, EPOLLIN, EventAction::Read},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vault::eventAction(c.phase, c.unsent, c.events), c.expected) << c.name;
  }
}

TEST(Server, FailedConnectionsAreLoggedOnceABurstAndOrdinaryEndsNotAtAll) {
  const vault::InProcessVault served(
      vault::ServerOptions{.idleTimeout = 400ms, .requestGrace = 300ms, .minRequestBytesPerSecond = 1000});
  testing::internal::CaptureStderr();
  Sockets slow;
  for (int i = 0; i < 5; ++i) {
    slow.fds.push_back(connectTo(served.port()));
    sendAll(slow.fds.back(), lengthOf(1000));
  }
  int idle = connectTo(served.port());
  // A frame sent at 2000 bytes/s for longer than the grace is taken; one at 40 bytes/s is not.
  int steady = connectTo(served.port());
  const QByteArray request = echoRequest(QString(1600, QLatin1Char('s')));
  const QByteArray frame = framed(request);
  const auto since = Clock::now();
  for (qsizetype sent = 0; sent < frame.size(); sent += 100) {
    sendAll(steady, frame.mid(sent, 100));
    for (int fd : slow.fds) ::send(fd, "x", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(50ms);
  }
  QByteArray answer;
  EXPECT_TRUE(wire::readFrame(steady, answer, Clock::now() + 5s, -1).ok());
  wire::closeSocket(steady);
  int leaving = connectTo(served.port());
  EXPECT_TRUE(echoes(leaving));
  wire::closeSocket(leaving);
  for (int fd : slow.fds) {
    EXPECT_TRUE(closedAfter(fd, Clock::now(), 500ms).has_value()) << "a frame at 20 bytes/s is still read";
  }
  EXPECT_TRUE(closedAfter(idle, since, 2s).has_value());
  wire::closeSocket(idle);
  std::this_thread::sleep_for(1300ms);
  const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
  const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // The idle connection and the two closed by their clients write nothing.
  ASSERT_EQ(lines.size(), 1) << log.toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(
      "connections closed (request frames below 1000 bytes/s after 0.3 s): 5 in the last 1 s")))
      << log.toStdString();
}

TEST(Server, ARequestFrameBelowTheLeastPaceIsClosedAndSlowLegalOnesAreServed) {
  VaultProcess vault;
  const vault::ServerOptions defaults;
  ASSERT_EQ(defaults.minRequestBytesPerSecond, 2048);  // the paces below are chosen around it
  struct Case {
    const char* name;
    QString text;     // echoed
    qsizetype piece;  // bytes sent every 100 ms
    bool served;
  };
  const Case cases[] = {
      {"a 1 MiB note at 1 Mbit/s", QString(1 << 20, QLatin1Char('n')), 12500, true},
      {"36 KB at 3 KB/s, past the grace", QString(36000, QLatin1Char('s')), 300, true},
      {"64 KB at 1 KB/s, each piece well within the stall time", QString(64000, QLatin1Char('c')), 100,
       false},
  };
  std::vector<std::thread> senders;
  std::vector<std::optional<bool>> served(std::size(cases));
  std::vector<std::chrono::milliseconds> took(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    senders.emplace_back([&, i] {
      int fd = connectTo(vault.port());
      const auto start = Clock::now();
      QByteArray answer;
      if (sendPaced(fd, framed(echoRequest(cases[i].text)), cases[i].piece) &&
          wire::readFrame(fd, answer, Clock::now() + 10s, -1).ok()) {
        const auto out = wire::decodeCallAnswer(answer);
        served[i] = out.size() == 1 && out[0].second.asText() == cases[i].text;
      } else {
        served[i] = false;
      }
      took[i] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      wire::closeSocket(fd);
    });
  }
  for (auto& t : senders) t.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(served[i], cases[i].served) << cases[i].name;
    if (!cases[i].served) {  // closed soon after the grace, long before the frame was whole
      EXPECT_GE(took[i], defaults.requestGrace) << cases[i].name;
      EXPECT_LT(took[i], defaults.requestGrace + 3s) << cases[i].name;
    }
  }
}

TEST(Server, LargestRequestsTakeBoundedMemory) {
  VaultProcess vault;
  const auto statusKb = [&](const char* key) {
    QFile status(QStringLiteral("/proc/%1/status").arg(vault.pid()));
    if (!status.open(QIODevice::ReadOnly)) return -1LL;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith(key))
        return line.mid(static_cast<qsizetype>(std::strlen(key))).trimmed().split(' ')[0].toLongLong();
    }
    return -1LL;
  };
  const auto resetPeak = [&] {
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(vault.pid()));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
  };

  const QByteArray prefix =
      R"({"op":"call","method":"TServerMethodsKM.EchoString","args":[{"type":"dataset","value":{"fields":[{"name":"a","type":"int32"}],"rows":[)";
  QByteArray rows = prefix;
  while (rows.size() < static_cast<qsizetype>(wire::kMaxFrameBytes) - 16) rows += "[1],";
  rows += "[1]]}}]}";
  const QString text(static_cast<qsizetype>(wire::kMaxFrameBytes) - 100, QLatin1Char('k'));
  struct Case {
    const char* name;
    QByteArray request;
    bool refused;
    long long boundMiB;  // peak growth allowed
  };
  const Case cases[] = {
      // No method takes a dataset: it is refused before a row is built, for little more than the frame.
      {"4 million one-cell rows", rows, true, 3 * 16},
      // Refused by the text limit once decoded: the frame and the text in UTF-16.
      {"one text of 16 MiB", echoRequest(text), true, 10 * 16},
      // The longest text served: the frame, the text, its echo and the answer frame.
      {"one text at the limit", echoRequest(QString(1 << 20, QChar(0x20AC))), false, 10 * 16},
  };
  int fd = connectTo(vault.port());
  for (const Case& c : cases) {
    ASSERT_LE(c.request.size(), static_cast<qsizetype>(wire::kMaxFrameBytes)) << c.name;
    const bool peakReset = resetPeak();
    const long long before = statusKb(peakReset ? "VmRSS:" : "VmHWM:");
    const QByteArray answer = exchange(fd, c.request);
    if (c.refused) {
      EXPECT_THROW(wire::decodeCallAnswer(answer), wire::ServiceError) << c.name;
    } else {
      EXPECT_NO_THROW(wire::decodeCallAnswer(answer)) << c.name;
    }
    const long long peakGrowthMiB = (statusKb("VmHWM:") - before) / 1024;
    std::printf("%s: peak memory grew by %lld MiB\n", c.name, peakGrowthMiB);
    EXPECT_LT(peakGrowthMiB, c.boundMiB) << c.name;
  }
  EXPECT_TRUE(echoes(fd));  // the connection stays usable
  wire::closeSocket(fd);
}

TEST(Server, RefusalsPastTheCapAreLoggedOncePerBurst) {
  const vault::InProcessVault served(vault::ServerOptions{.maxConnections = 2});
  Sockets held;
  for (int i = 0; i < 2; ++i) {
    held.fds.push_back(connectTo(served.port()));
    ASSERT_TRUE(echoes(held.fds.back()));
  }
  testing::internal::CaptureStderr();
  constexpr int kRefused = 40;
  for (int i = 0; i < kRefused; ++i) {
    int fd = connectTo(served.port());
    EXPECT_TRUE(closedAfter(fd, Clock::now(), 2s).has_value()) << "connection " << i;
    wire::closeSocket(fd);
  }
  std::this_thread::sleep_for(1300ms);
  const QStringList lines =
      QString::fromStdString(testing::internal::GetCapturedStderr()).split(QLatin1Char('\n'));
  const QStringList refusals = lines.filter(QStringLiteral("refused"));
  ASSERT_EQ(refusals.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(refusals[0].endsWith(
      QStringLiteral("connections refused (2 open, the most served at once): 40 in the last 1 s")))
      << refusals[0].toStdString();
  EXPECT_TRUE(echoes(held.fds.front()));
}

namespace {

// A service with one account holding `entries` entries, and the requests that list them.
class Listed {
 public:
  explicit Listed(int entries, vault::ServerOptions options = {}, vault::EarlyFramesHook frames = {})
      : vault_(dir_.path(), options, {}, std::move(frames)) {
    vault::AccountDetails account;
    account.email = kEmail;
    account.digest = kDigest;
    userId_ = vault_.service().createAccount(account).userId;
    vault::seedEntries(vault_.dbPath(), userId_, entries, QString(96, QLatin1Char('k')));
  }
  vault::InProcessVault& vault() { return vault_; }
  std::uint16_t port() const { return vault_.port(); }
  static QByteArray login() {
    return wire::encodeCall(QStringLiteral("TServerMethodsKM.AccountLogin"),
                            {wire::Value::text(kEmail), wire::Value::text(kDigest)});
  }
  QByteArray list() const {
    return wire::encodeCall(QStringLiteral("TServerMethodsKM.piGetList"), {wire::Value::int32(userId_)});
  }

 private:
  static inline const QString kEmail = QStringLiteral("lister@example.com");
  static inline const QString kDigest = QStringLiteral("bcdefg");
  QTemporaryDir dir_;
  vault::InProcessVault vault_;
  std::int32_t userId_ = 0;
};

}  // namespace

TEST(Server, ALongListGoesOutFrameByFrameWhileItIsRead) {
  struct Case {
    int entries;
    std::size_t early;  // frames at least that go out before the method returns: the head and rows
  };
  for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{4000, 3}}) {
    SCOPED_TRACE(c.entries);
    Listed listed(c.entries);
    vault::ServerMethods methods(listed.vault().service());
    vault::ConnectionState state;
    for (const QByteArray& request : {wire::encodeHello(), Listed::login()})
      methods.handle(*wire::parseObject(request), state);
    const QJsonObject list = *wire::parseObject(listed.list());

    const vault::AnswerFrames whole = methods.handle(list, state);
    vault::AnswerFrames sent;
    const vault::AnswerFrames rest = methods.handle(list, state, [&](vault::AnswerFrames frames) {
      sent.insert(sent.end(), frames.begin(), frames.end());
    });
    EXPECT_GE(sent.size(), c.early);
    if (c.early > 0) {
      EXPECT_TRUE(sent.front().startsWith("{\"out\""));
      EXPECT_EQ(rest, vault::AnswerFrames{whole.back()});  // the end frame
    } else {
      EXPECT_TRUE(sent.empty());  // an empty list is one answer with its end frame
    }
    // Sent early or not, the client gets the same bytes.
    sent.insert(sent.end(), rest.begin(), rest.end());
    EXPECT_EQ(sent, whole);
    methods.closed(state);
  }
}

TEST(Server, AReaderThatLeavesInMidListLeavesTheServiceServing) {
  Listed listed(20000, {.workers = 1});
  Sockets sockets;
  for (int reader = 0; reader < 2; ++reader) {
    const int fd = sockets.fds.emplace_back(connectTo(listed.port()));
    exchange(fd, wire::encodeHello());
    exchange(fd, Listed::login());
    // The first frames only, then the reader hangs up while later rows may still be made.
    ASSERT_FALSE(exchange(fd, listed.list()).isEmpty());
    wire::closeSocket(sockets.fds.back());
  }
  // The one worker is free again and the next reader gets the whole list.
  const int fd = sockets.fds.emplace_back(connectTo(listed.port()));
  exchange(fd, wire::encodeHello());
  exchange(fd, Listed::login());
  ASSERT_TRUE(wire::writeFrame(fd, listed.list(), Clock::now() + 5s, -1).ok());
  QByteArray first;
  ASSERT_TRUE(wire::readFrame(fd, first, Clock::now() + 10s, -1).ok());
  const auto out = wire::decodeCallAnswer(first, [&] {
    QByteArray frame;
    if (!wire::readFrame(fd, frame, Clock::now() + 10s, -1).ok())
      throw Exception(QStringLiteral("cut short"));
    return frame;
  });
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].second.asDataSet().rows.size(), 20000u);
  EXPECT_TRUE(echoes(fd));
}

namespace {

// Reads the frames of a list's answer that follow its first one, up to its end frame; answers the
// end frame, or nothing when the answer was cut short.
QByteArray restOfList(int fd) {
  QByteArray frame;
  while (wire::readFrame(fd, frame, Clock::now() + 30s, -1).ok()) {
    if (frame.startsWith("{\"end\"")) return frame;
  }
  return {};
}

}  // namespace

TEST(Server, ServesASecondClientPromptlyWhileALongListIsMadeWithItsDefaultOptions) {
  Listed listed(100000);
  Sockets sockets;
  const int lister = sockets.fds.emplace_back(connectTo(listed.port()));
  const int other = sockets.fds.emplace_back(connectTo(listed.port()));
  exchange(lister, wire::encodeHello());
  exchange(lister, Listed::login());
  ASSERT_TRUE(echoes(other));

  // The first frame is out, so the rest of the list is being made; the lister reads none of it
  // until the other client has its answer.
  QByteArray first;
  ASSERT_TRUE(wire::writeFrame(lister, listed.list(), Clock::now() + 5s, -1).ok());
  ASSERT_TRUE(wire::readFrame(lister, first, Clock::now() + 30s, -1).ok());
  const auto echo = timed([&] { EXPECT_TRUE(echoes(other)); });
  EXPECT_EQ(restOfList(lister), QByteArray("{\"end\":true,\"count\":100000}"));

  // What the whole list takes, read as it comes: far longer than the other client waited.
  const auto whole = timed([&] {
    ASSERT_TRUE(wire::writeFrame(lister, listed.list(), Clock::now() + 5s, -1).ok());
    ASSERT_TRUE(wire::readFrame(lister, first, Clock::now() + 30s, -1).ok());
    ASSERT_FALSE(restOfList(lister).isEmpty());
  });
  std::printf("an echo beside a list of 100,000 entries: %lld ms; the list alone: %lld ms\n",
              static_cast<long long>(echo.count()), static_cast<long long>(whole.count()));
  EXPECT_LT(echo, whole / 4);
}

namespace {

// Holds the worker that makes a long answer before each group of its first frames until the test
// lets the group through, so the answer is made no faster than the test says.
class FrameGate {
 public:
  vault::EarlyFramesHook hook() {
    return [this](const vault::AnswerFrames& frames) {
      std::unique_lock lock(mutex_);
      ++held_;
      changed_.notify_all();
      // Bounded, so that a failed test cannot hold the service's stop.
      changed_.wait_for(lock, 10s, [this] { return held_ <= allowed_; });
      for (const QByteArray& frame : frames) bytesThrough_ += 4 + frame.size();
    };
  }
  // Lets `groups` more groups through; true once the worker holds the one after them.
  bool letThrough(int groups) {
    std::unique_lock lock(mutex_);
    allowed_ += groups;
    changed_.notify_all();
    return changed_.wait_for(lock, 5s, [this] { return held_ > allowed_; });
  }
  void openAll() {
    std::lock_guard lock(mutex_);
    allowed_ = std::numeric_limits<int>::max();
    changed_.notify_all();
  }
  // The bytes of the groups let through, with their frames' lengths.
  qsizetype bytesThrough() {
    std::lock_guard lock(mutex_);
    return bytesThrough_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;     // groups that reached the gate
  int allowed_ = 0;  // groups let through
  qsizetype bytesThrough_ = 0;
};

// Puts a pipe of one page in place of this process's stderr, where the service logs. Once held, the
// pipe is full and the next line logged blocks its writer, the service's event loop, until release():
// meanwhile events gather for the loop's next batch in the order the test makes them.
class HeldLog {
 public:
  HeldLog() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create a pipe");
    ::fcntl(pipe_[1], F_SETPIPE_SZ, 4096);
    size_ = ::fcntl(pipe_[1], F_GETPIPE_SZ);
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    // The service's end blocks when the pipe is full.
    const int logEnd =
        ::open(QStringLiteral("/proc/self/fd/%1").arg(pipe_[1]).toLatin1().constData(), O_WRONLY | O_CLOEXEC);
    ::dup2(logEnd, STDERR_FILENO);
    ::close(logEnd);
  }
  ~HeldLog() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    if (holding_) release();  // a writer blocked on the pipe finishes its line before the pipe goes
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  HeldLog(const HeldLog&) = delete;
  HeldLog& operator=(const HeldLog&) = delete;

  // Fills the pipe, then runs `logs`, which makes the service log a line; true once the line's
  // writer is blocked on it.
  bool hold(const std::function<void()>& logs) {
    const QByteArray filler(size_, '\n');  // empty lines, not part of the log
    for (const auto until = Clock::now() + 5s; !holding_ && Clock::now() < until;) {
      take();
      holding_ = ::write(pipe_[1], filler.constData(), filler.size()) == filler.size();
    }
    logs();
    const QString writing = QStringLiteral("%1 0x%2 ").arg(SYS_write).arg(STDERR_FILENO, 0, 16);
    for (const auto until = Clock::now() + 5s; holding_ && Clock::now() < until;
         std::this_thread::sleep_for(1ms)) {
      const QDir tasks(QStringLiteral("/proc/self/task"));
      for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile call(tasks.filePath(task + QStringLiteral("/syscall")));
        if (call.open(QIODevice::ReadOnly) && QString::fromLatin1(call.readAll()).startsWith(writing))
          return true;
      }
    }
    return false;
  }
  // Empties the pipe and waits until the held line is written.
  void release() {
    const qsizetype had = log_.size();
    for (const auto until = Clock::now() + 5s; Clock::now() < until && holding_;) {
      pollfd p{pipe_[0], POLLIN, 0};
      ::poll(&p, 1, 50);
      take();
      holding_ = log_.size() == had;
    }
  }
  // The lines logged while it stood for stderr.
  QStringList lines() {
    take();
    return log_;
  }

 private:
  void take() {
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe_[0], buf, sizeof buf)) > 0) pending_.append(buf, n);
    for (qsizetype end = 0; (end = pending_.indexOf('\n')) >= 0; pending_.remove(0, end + 1)) {
      if (end > 0) log_ << QString::fromUtf8(pending_.left(end));
    }
  }

  int pipe_[2] = {-1, -1};
  int saved_ = -1;
  qsizetype size_ = 0;
  bool holding_ = false;
  QByteArray pending_;
  QStringList log_;
};

// Reads what the socket holds until nothing more comes for a while or the peer closed it; answers
// false when it closed.
bool readWhileItComes(int fd, QByteArray& into, std::chrono::milliseconds quiet) {
  std::vector<char> chunk(1 << 20);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return true;
    const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (n > 0) into.append(chunk.data(), n);
  }
}

// The frame bodies whole in `bytes`.
std::vector<QByteArray> framesIn(const QByteArray& bytes) {
  std::vector<QByteArray> frames;
  for (qsizetype at = 0; at + 4 <= bytes.size() && at + 4 + lengthIn(bytes.mid(at, 4)) <= bytes.size();
       at += 4 + lengthIn(bytes.mid(at, 4))) {
    frames.push_back(bytes.mid(at + 4, lengthIn(bytes.mid(at, 4))));
  }
  return frames;
}

// Groups of first frames that fill the socket of a connection whose reader takes nothing: more
// than its largest send buffer.
int fillingGroups() {
  QFile limits(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
  const qint64 largest =
      limits.open(QIODevice::ReadOnly)
          ? QString::fromLatin1(limits.readAll()).simplified().section(QLatin1Char(' '), 2).toLongLong()
          : 0;
  return static_cast<int>(std::max<qint64>(largest, 4 << 20) / wire::kRowFrameBytes) + 2;
}

}  // namespace

TEST(Server, ALongAnswerOutlivesAWriteEventLeftOverFromTheBatchThatSentItsLastQueuedFrame) {
  // The answer's first frames fill the socket, so the loop waits for room to send the rest while
  // the worker makes more. Then, in each round, with the loop held, the worker hands it one more
  // group of frames and the reader makes room: the loop's next batch holds the wake-up for the new
  // frames first and the connection's write event after it. Once the room takes all that is queued,
  // the wake-up sends it, and the write event finds nothing to do while the worker still makes rows.
  constexpr int kMostRounds = 10;
  const int filling = fillingGroups();
  const int entries = (filling + kMostRounds + 2) * static_cast<int>(wire::kRowFrameBytes / 200);
  FrameGate gate;
  Listed listed(entries, {}, gate.hook());
  HeldLog log;
  int lister = connectWithReceiveBuffer(listed.port(), 16 << 10);
  ASSERT_GE(lister, 0);
  exchange(lister, wire::encodeHello());
  exchange(lister, Listed::login());
  ASSERT_TRUE(wire::writeFrame(lister, listed.list(), Clock::now() + 5s, -1).ok());
  ASSERT_TRUE(gate.letThrough(filling));

  QByteArray received;
  bool open = true;
  for (int round = 0; open; ++round) {
    ASSERT_LT(round, kMostRounds);
    const qsizetype made = gate.bytesThrough();
    int other = connectTo(listed.port());
    // A frame of bad length, whose close's line, at the end of its burst, holds the loop.
    ASSERT_TRUE(log.hold([&] { sendAll(other, lengthOf(0)); }));
    ASSERT_TRUE(gate.letThrough(1));
    open = readWhileItComes(lister, received, 50ms);
    log.release();
    wire::closeSocket(other);
    // The reader took all that was sent; once that is all that was made before this round, the
    // round before sent the last of it at once.
    if (round == 0) {
      ASSERT_LT(received.size(), made) << "the first frames did not fill the socket";
    }
    if (received.size() == made) break;
  }
  gate.openAll();
  const auto ended = [&] {
    const std::vector<QByteArray> frames = framesIn(received);
    return !frames.empty() && frames.back().startsWith("{\"end\"");
  };
  for (const auto until = Clock::now() + 10s; open && !ended() && Clock::now() < until;)
    open = readWhileItComes(lister, received, 100ms);
  ASSERT_TRUE(ended()) << "the list was cut short after " << received.size() << " bytes";
  const std::vector<QByteArray> frames = framesIn(received);
  std::size_t next = 1;
  const auto out = wire::decodeCallAnswer(frames.front(), [&] { return frames.at(next++); });
  EXPECT_EQ(out.at(0).second.asDataSet().rows.size(), static_cast<std::size_t>(entries));
  for (const QString& line : log.lines()) {
    if (line.contains(QStringLiteral("accounts created"))) continue;  // the fixture's sign-up
    EXPECT_TRUE(line.contains(QStringLiteral("connections closed (frame of bad length): ")))
        << line.toStdString();
  }
  wire::closeSocket(lister);
}

TEST(Server, ARequestSentRightBehindALongListIsAnsweredAfterTheListsEndFrame) {
  // The worker is held after the list's first group of frames while the reader sends an echo on the
  // same connection: the echo is read only once the list is whole, never answered among its rows.
  FrameGate gate;
  const int entries = 3 * static_cast<int>(wire::kRowFrameBytes / 200);
  Listed listed(entries, {}, gate.hook());
  Sockets sockets;
  const int fd = sockets.fds.emplace_back(connectTo(listed.port()));
  exchange(fd, wire::encodeHello());
  exchange(fd, Listed::login());
  ASSERT_TRUE(wire::writeFrame(fd, listed.list(), Clock::now() + 5s, -1).ok());
  ASSERT_TRUE(gate.letThrough(1));
  const QString echoed = QStringLiteral("behind the list");
  ASSERT_TRUE(wire::writeFrame(fd, echoRequest(echoed), Clock::now() + 5s, -1).ok());
  // Time for the loop to read the echo and a worker to answer it, were it read now.
  QByteArray received;
  bool open = readWhileItComes(fd, received, 300ms);
  gate.openAll();
  const auto endAt = [&](const std::vector<QByteArray>& frames) {
    return std::find_if(frames.begin(), frames.end(),
                        [](const QByteArray& f) { return f.startsWith("{\"end\""); }) -
           frames.begin();
  };
  const auto whole = [&] {
    const std::vector<QByteArray> frames = framesIn(received);
    return endAt(frames) + 1 < static_cast<std::ptrdiff_t>(frames.size());
  };
  for (const auto until = Clock::now() + 10s; open && !whole() && Clock::now() < until;)
    open = readWhileItComes(fd, received, 100ms);
  const std::vector<QByteArray> frames = framesIn(received);
  const std::ptrdiff_t end = endAt(frames);
  ASSERT_LT(end + 1, static_cast<std::ptrdiff_t>(frames.size())) << "no end frame, or nothing after it";
  EXPECT_EQ(end + 2, static_cast<std::ptrdiff_t>(frames.size())) << "more than the echo after the end frame";
  std::size_t next = 1;
  const auto list = wire::decodeCallAnswer(frames.front(), [&] { return frames.at(next++); });
  EXPECT_EQ(next, static_cast<std::size_t>(end + 1)) << "the list's answer ended before its end frame";
  EXPECT_EQ(list.at(0).second.asDataSet().rows.size(), static_cast<std::size_t>(entries));
  const auto echo = wire::decodeCallAnswer(frames.at(static_cast<std::size_t>(end + 1)));
  EXPECT_EQ(echo.at(0).second.asText(), echoed);
}
