/*
 * Drives TSQLConnection and its commands against a FakeServer that misbehaves on cue, or against
 * the real in-process service, and checks each failure by its exact message and its timing. A test
 * points a connection at a port with pointAt or openTestConnection and opens it, usually through
 * openError, which catches the exception and checks that the failed connection kept nothing.
 * Commands come from command or prepared and need an open connection, since they start from
 * DBXConnection(). Threads that fire a cancel or release a resolver are joined before any message
 * is compared.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Servers.h"
#include "platform/datasnap/DSProxy.h"
#include "platform/datasnap/SqlExpr.h"
#include "platform/wire/CancelSignal.h"
#include "platform/wire/WireCodec.h"
#include "support/SlowResolver.h"
#include "support/Timing.h"

using namespace std::chrono_literals;

namespace {

// The probe never accepts; its port is read before the return, and the listener closes as the
// probe leaves scope, leaving a port where nothing listens.
std::uint16_t refusedPort() {
  // A port that was just free: nothing listens there.
  const FakeServer probe;
  return probe.port();
}

// Returns the text of the exception Open raises, after checking that the failed open left the
// connection neither connected nor holding a DBXConnection. The sentinel returned on success never
// equals an expected error, so the comparing test fails with readable text.
QString openError(TSQLConnection& connection) {
  try {
    connection.Open();
  } catch (const Exception& e) {
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(connection.DBXConnection(), nullptr);
    return e.Message();
  }
  return QStringLiteral("(opened)");
}

// Builds an unprepared server-method command; for "EchoString" the text becomes
// "TServerMethodsKM.EchoString". A closed connection has no DBXConnection to dereference, so the
// connection must be open.
std::unique_ptr<TDBXCommand> command(TSQLConnection& connection, const char* method) {
  auto command = connection.DBXConnection()->CreateCommand();
  command->CommandType = TDBXCommandTypes::DSServerMethod;
  command->Text = QStringLiteral("TServerMethodsKM.") + QLatin1String(method);
  return command;
}

// An unknown method name raises at Prepare, and the command's parameters are only read after it.
std::unique_ptr<TDBXCommand> prepared(TSQLConnection& connection, const char* method) {
  auto c = command(connection, method);
  c->Prepare();
  return c;
}

}  // namespace

TEST(Connection, RefusedPortFailsAtOnceNamingTheEndpoint) {
  TSQLConnection connection;
  const std::uint16_t port = refusedPort();
  pointAt(connection, port);
  QString message;
  // The one-second bound rules out any wait or retry before a refused connect is reported.
  EXPECT_LT(timed([&] { message = openError(connection); }), 1000ms);
  EXPECT_EQ(message, QStringLiteral("Connection refused (127.0.0.1:%1)").arg(port));
}

TEST(Connection, BadEndpointsFailWithAReason) {
  struct Case {
    const char* host;
    const char* port;
    const char* start;
  };
  // Each case breaks one part of the endpoint: an empty host; a port that is empty, not a number,
  // above 65535 or zero; and a host under the reserved .invalid domain. Only the start of each
  // message is compared.
  const Case cases[] = {
      {"", "45050", "No host name to connect to"},
      {"127.0.0.1", "", "Invalid port number"},
      {"127.0.0.1", "http", "Invalid port number"},
      {"127.0.0.1", "70000", "Invalid port number"},
      {"127.0.0.1", "0", "Invalid port number"},
      {"no-such-host.invalid", "45050", "Cannot resolve the host name"},
  };
  for (const Case& c : cases) {
    TSQLConnection connection;
    connection.Params.SetValue(QStringLiteral("HostName"), QString::fromLatin1(c.host));
    connection.Params.SetValue(QStringLiteral("Port"), QString::fromLatin1(c.port));
    EXPECT_TRUE(openError(connection).startsWith(QLatin1String(c.start))) << c.host << ":" << c.port;
  }
}

TEST(Connection, ServerThatNeverAnswersTimesOut) {
  // The silent server never accepts, but the kernel completes the handshake in its backlog, so the
  // connect succeeds and only the 300 ms I/O time-out can end the wait for an answer.
  const FakeServer silent;
  TSQLConnection connection;
  pointAt(connection, silent.port());
  connection.Timeouts.io = 300ms;
  QString message;
  const auto took = timed([&] { message = openError(connection); });
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2000ms);
  EXPECT_EQ(message,
            QStringLiteral("The server did not answer within 300 ms (127.0.0.1:%1)").arg(silent.port()));
}

TEST(Connection, TheCancelSignalEndsAWaitAtOnce) {
  const FakeServer silent;
  TSQLConnection connection;
  pointAt(connection, silent.port());
  wire::CancelSignal cancel;
  connection.Cancel = &cancel;
  // Fires 100 ms into the wait; no I/O time-out is set here, so only the signal can end the wait
  // within the 2 s bound.
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(100ms);
    cancel.fire();
  });
  QString message;
  EXPECT_LT(timed([&] { message = openError(connection); }), 2000ms);  // the I/O time-out is 5 s
  canceller.join();
  EXPECT_TRUE(message.startsWith(QStringLiteral("Call cancelled"))) << message.toStdString();
}

// A resolver that does not answer: the cancel signal and the connect time-out end the wait for
// it, and a late answer is still used when it comes in time.
TEST(Connection, AHostNameLookupEndsByTheCancelOrTheTimeOut) {
  // cancelAfter fires the signal and releaseAfter lets the stuck lookup answer; zero in either
  // means that step never happens.
  struct Case {
    const char* name;
    std::chrono::milliseconds cancelAfter;  // 0: never
    std::chrono::milliseconds releaseAfter;
    const char* message;  // %1: the port
  };
  // Against the 300 ms connect time-out: "cancelled" fires at 100 ms; "timed out" does neither, so
  // the time-out ends the lookup; "answered late" releases at 100 ms, the lookup succeeds and the
  // connect then meets the refused port.
  const Case cases[] = {
      {"cancelled", 100ms, 0ms, "Connection attempt cancelled (slow.example:%1)"},
      {"timed out", 0ms, 0ms, "Cannot resolve the host name: Connection timed out (slow.example:%1)"},
      {"answered late", 0ms, 100ms, "Connection refused (slow.example:%1)"},
  };
  for (const Case& c : cases) {
    SlowResolver resolver;
    TSQLConnection connection;
    const std::uint16_t port = refusedPort();
    pointAt(connection, port, QStringLiteral("slow.example"));
    connection.Timeouts.connect = 300ms;
    wire::CancelSignal cancel;
    connection.Cancel = &cancel;
    std::thread helper([&] {
      if (!resolver.waitEntered()) return;
      // In every case at most one delay is non-zero, so this sleep is that delay.
      std::this_thread::sleep_for(std::max(c.cancelAfter, c.releaseAfter));
      if (c.cancelAfter > 0ms) cancel.fire();
      if (c.releaseAfter > 0ms) resolver.release();
    });
    QString message;
    EXPECT_LT(timed([&] { message = openError(connection); }), 1000ms) << c.name;
    helper.join();
    EXPECT_EQ(message, QString::fromLatin1(c.message).arg(port)) << c.name;
  }
}

TEST(Connection, FrameOfBadLengthFromTheServerClosesTheConnection) {
  // Answers the greeting so Open succeeds, reads the request Prepare sends, then sends only a
  // length header announcing more than the limit, with no body.
  const FakeServer liar([](int fd) {
    FakeServer::answer(fd, wire::encodeHelloAnswer());
    QByteArray request;
    wire::readFrame(fd, request, wire::Clock::now() + 5s, -1);
    const char header[] = {'\x7f', '\xff', '\xff', '\xff'};
    [[maybe_unused]] const auto n = ::send(fd, header, sizeof header, MSG_NOSIGNAL);
  });
  TSQLConnection connection;
  pointAt(connection, liar.port());
  connection.Open();
  try {
    command(connection, "EchoString")->Prepare();
    FAIL() << "a frame above the limit must raise";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The server sent a frame of bad length")));
  }
  EXPECT_FALSE(connection.Connected());
}

// docs/protocol.md allows a body of exactly kMaxFrameBytes; one byte more is refused on both sides.
TEST(Connection, AFrameOfTheLimitTravelsAndOneByteMoreIsRefused) {
  // A connected pair of nonblocking Unix stream sockets, written at fd[0] and read at fd[1],
  // closed on scope exit.
  struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd); }
    ~SocketPair() {
      wire::closeSocket(fd[0]);
      wire::closeSocket(fd[1]);
    }
  };
  const auto deadline = [] { return wire::Clock::now() + 20s; };
  const QByteArray limit(static_cast<qsizetype>(wire::kMaxFrameBytes), 'k');
  {
    const SocketPair pair;
    ASSERT_GE(pair.fd[1], 0);
    wire::IoResult written;
    // A whole frame of the limit need not fit in the pair's buffer, so the write runs on its own
    // thread and finishes only as the reader drains it.
    std::thread writer([&] {
      written = wire::writeFrame(pair.fd[0], limit, deadline(), -1);
      if (!written.ok()) ::shutdown(pair.fd[0], SHUT_WR);  // the reader stops waiting at once
    });
    QByteArray body;
    const wire::IoResult read = wire::readFrame(pair.fd[1], body, deadline(), -1);
    if (!read.ok()) ::shutdown(pair.fd[1], SHUT_RD);  // and so does the writer
    writer.join();
    EXPECT_EQ(written.status, wire::IoStatus::Ok);
    EXPECT_EQ(read.status, wire::IoStatus::Ok);
    EXPECT_TRUE(body == limit) << "read " << body.size() << " bytes";
  }
  const SocketPair pair;
  ASSERT_GE(pair.fd[1], 0);
  // A body one byte over the limit is refused by the writer itself.
  EXPECT_EQ(wire::writeFrame(pair.fd[0], limit + 'k', deadline(), -1).status, wire::IoStatus::BadLength);
  const std::uint32_t over = wire::kMaxFrameBytes + 1;
  // Builds the header by hand, most significant byte first, announcing kMaxFrameBytes + 1, so the
  // reader must refuse on the header alone.
  const char header[] = {static_cast<char>(over >> 24), static_cast<char>(over >> 16),
                         static_cast<char>(over >> 8), static_cast<char>(over)};
  ASSERT_EQ(::send(pair.fd[0], header, sizeof header, MSG_NOSIGNAL), 4);
  QByteArray body;
  EXPECT_EQ(wire::readFrame(pair.fd[1], body, deadline(), -1).status, wire::IoStatus::BadLength);
}

TEST(Connection, WrongGreetingIsRefused) {
  const FakeServer stranger([](int fd) { FakeServer::answer(fd, R"({"protocol":99})"); });
  TSQLConnection connection;
  pointAt(connection, stranger.port());
  EXPECT_EQ(openError(connection), QStringLiteral("The server speaks protocol 99, not 1"));
}

TEST(Command, RoundTripWithTypesCheckedOnBothSides) {
  const vault::InProcessVault vault;
  TSQLConnection connection;
  openTestConnection(connection, vault.port());
  auto echo = prepared(connection, "EchoString");
  ASSERT_EQ(echo->ParameterCount(), 2);
  EXPECT_EQ(echo->Parameters(0).Name(), QStringLiteral("Value"));
  EXPECT_EQ(echo->Parameters(1).ParameterDirection(), wire::Direction::Result);

  // 1 << 20 is 1,048,576 characters, and they come back whole.
  const QString big(1 << 20, QLatin1Char('k'));
  echo->Parameters(0).Value().SetWideString(big);
  echo->ExecuteUpdate();
  EXPECT_EQ(echo->Parameters(1).Value().GetWideString(), big);

  // A request above the frame limit is refused before anything is sent.
  echo->Parameters(0).Value().SetWideString(QString(17 << 20, QLatin1Char('k')));
  // 17 << 20 is 17,825,792 characters; the call raises, yet the connection stays open.
  EXPECT_THROW(echo->ExecuteUpdate(), Exception);
  EXPECT_TRUE(connection.Connected());

  // The Value parameter takes only a wide string, the result cannot be read as a boolean, and
  // index 2 is past the two parameters.
  EXPECT_THROW(echo->Parameters(0).Value().SetInt32(1), EInvalidOperation);
  EXPECT_THROW(echo->Parameters(1).Value().GetBoolean(), EInvalidOperation);
  EXPECT_THROW(echo->Parameters(2), EInvalidOperation);

  try {
    command(connection, "DropAllTables")->Prepare();
    FAIL() << "an unknown method must raise";
  } catch (const wire::ServiceError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Unknown server method 'TServerMethodsKM.DropAllTables'"));
  }
  EXPECT_TRUE(connection.Connected());  // an error answer leaves the stream in step
}

TEST(Command, OneConnectionCarriesManyCallsAndReopens) {
  const vault::InProcessVault vault;
  TSQLConnection connection;
  pointAt(connection, vault.port());
  // Round 0 closes a connection never opened, so Close must then do nothing.
  for (int round = 0; round < 3; ++round) {
    connection.Close();
    connection.Open();
    auto reverse = prepared(connection, "ReverseString");
    // Reversal keeps the surrogate pair of U+1F511 together as one character rather than swapping
    // its two UTF-16 units.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("abc"), QStringLiteral("cba")},
        {QString(), QString()},
        {QString::fromUcs4(U"x\U0001F511y"), QString::fromUcs4(U"y\U0001F511x")}};
    for (const auto& [text, expected] : cases) {
      reverse->Parameters(0).Value().SetWideString(text);
      reverse->ExecuteUpdate();
      EXPECT_EQ(reverse->Parameters(1).Value().GetWideString(), expected);
    }
  }
}

TEST(Command, ClosedConnectionRaisesAndProxyBaseRefusesNull) {
  const vault::InProcessVault vault;
  TSQLConnection connection;
  openTestConnection(connection, vault.port());
  TDBXConnection* dbx = connection.DBXConnection();
  auto echo = prepared(connection, "EchoString");
  // A prepared command kept across Close raises when run, then works again once the connection is
  // reopened.
  connection.Close();
  EXPECT_THROW(echo->ExecuteUpdate(), Exception);
  EXPECT_EQ(connection.DBXConnection(), nullptr);
  connection.Open();
  EXPECT_EQ(connection.DBXConnection(), dbx);  // the same object lives on across openings
  echo->ExecuteUpdate();

  try {
    TDSAdminClient client(nullptr);
    FAIL() << "a null connection must raise";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(),
              QStringLiteral("Connection cannot be nil.  Make sure the connection has been opened."));
  }
}

TEST(Command, ConnectionsAboveTheCapAreClosedAtOnce) {
  // The service holds at most two connections, so the third Open is closed at once.
  const vault::InProcessVault vault(vault::ServerOptions{.maxConnections = 2});
  TSQLConnection first, second, third;
  for (TSQLConnection* c : {&first, &second, &third}) pointAt(*c, vault.port());
  first.Open();
  second.Open();
  // Closed, reset, or a broken pipe when the greeting was still being written: it depends on when the
  // service's close arrived.
  const QString refused = openError(third);
  EXPECT_TRUE(refused.startsWith(QStringLiteral("Connection closed by the server")) ||
              refused.startsWith(QStringLiteral("Connection reset by peer")) ||
              refused.startsWith(QStringLiteral("Broken pipe")))
      << refused.toStdString();

  // A place comes free once a connection ends; the service notices within moments.
  second.Close();
  bool opened = false;
  // Up to 50 tries 50 ms apart, about 2.5 s in all, give the service time to notice that the
  // second connection ended.
  for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
    try {
      third.Open();
      opened = true;
    } catch (const Exception&) {
      std::this_thread::sleep_for(50ms);
    }
  }
  EXPECT_TRUE(opened);
}
