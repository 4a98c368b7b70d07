// The connection monitor: the status bar follows the service, and the stop at exit never waits.
#include <unistd.h>

#include "platform/forms/AniIndicator.h"
#include "support/Loopback.h"
#include "support/MainWindowFixture.h"
#include "support/SlowResolver.h"

namespace {
QColor fontColor(const QLabel* label) {
  return label->palette().color(QPalette::WindowText);
}

// A port that takes connections (the kernel completes them) but never answers a byte.
class SilentPort {
 public:
  SilentPort() {
    const LoopbackListener listener = listenOnLoopback(16);
    fd_ = listener.fd;
    port_ = listener.port;
  }
  ~SilentPort() { ::close(fd_); }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};
}  // namespace

using Monitor = MainWindowFixture;

TEST_F(Monitor, TheStatusBarFollowsTheServiceGoingAndComing) {
  const TestUser user = logInNewUser();
  addEntry(user, {QStringLiteral("Bank")});
  ui().sbRefetch->click();

  struct Look {
    bool online;
    QString text;
    QRgb color;
  };
  const Look looks[] = {{true, QStringLiteral("Online"), 0xFF006400},
                        {false, QStringLiteral("Offline"), 0xFFA52A2A},
                        {true, QStringLiteral("Online"), 0xFF006400}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.text.toStdString());
    if (look.online && !window->Online) vault.restart();
    if (!look.online) vault.stop();
    ASSERT_TRUE(waitOnline(look.online));
    EXPECT_EQ(ui().lblOffline->text(), look.text);
    EXPECT_EQ(fontColor(ui().lblOffline).rgba(), look.color);
    EXPECT_EQ(ui().imgOL->isVisible(), look.online);
    EXPECT_EQ(ui().indOL->isVisible(), !look.online);
    EXPECT_EQ(ui().indOL->isEnabled(), !look.online);
    EXPECT_EQ(ui().indOL->Spinning(), !look.online);
    // The user, the page and the rows stay whatever the service does.
    EXPECT_TRUE(dmDatabase->ud.LoggedIn);
    EXPECT_TRUE(ui().pMain->isVisible());
    EXPECT_EQ(ui().gPL->RowCount(), 2);
  }
  EXPECT_TRUE(dialogs->texts().isEmpty());
}

// A service that takes the connection but never answers: a probe may hang there until its time-out.
class SilentService : public MainWindowFixture {
 protected:
  QString initialSettings() const override {
    return QStringLiteral("[Remote Server]\nServer IP=127.0.0.1\nServer port=%1\n\n").arg(silent.port());
  }
  SilentPort silent;
};

TEST_F(SilentService, StoppingTheMonitorWaitsNeitherForAProbeNorForAPause) {
  ASSERT_GT(silent.port(), 0);
  for (const int pauseMs : {10, 60000}) {
    SCOPED_TRACE(pauseMs);
    StopConnectionMonitor();
    TConThread::ProbePauseMs = pauseMs;
    ConnectionMonitor = new TConThread(false);
    QThread::msleep(200);  // in a probe, a hand-over or a pause by now
    QElapsedTimer clock;
    clock.start();
    StopConnectionMonitor();
    EXPECT_LT(clock.elapsed(), 1000);  // a probe times out after seconds, a pause lasts a minute
    EXPECT_EQ(ConnectionMonitor, nullptr);
  }
}

// A host name whose lookup lasts until the test lets it end.
class SlowLookup : public MainWindowFixture {
 protected:
  QString initialSettings() const override {
    return QStringLiteral("[Remote Server]\nServer IP=vault.slow.example\nServer port=%1\n\n")
        .arg(vault.port());
  }
  SlowResolver resolver;  // in place before the window starts its monitor
};

TEST_F(SlowLookup, TheExitNeitherWaitsForTheLookupNorMeetsItAfterwards) {
  ASSERT_TRUE(resolver.waitEntered());
  QElapsedTimer clock;
  clock.start();
  delete window;  // the window's exit stops the monitor
  window = nullptr;
  FormKMMain = nullptr;
  EXPECT_LT(clock.elapsed(), 100);
  EXPECT_EQ(ConnectionMonitor, nullptr);
  // The lookup ends after the window and the monitor are gone; it reaches neither of them.
  resolver.release();
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialogs->texts().isEmpty());
}
