// The entry list over a slow link: a steady answer of any length loads, a silent one fails within
// the I/O time-out, a single frame may take longer than that time-out in all, and a long list loaded
// again and again on a busy machine arrives whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "datasnap/Servers.h"
#include "platform/rtl/SysUtils.h"
#include "service/dm_database.h"
#include "service/unit_serverFn.h"
#include "support/TestConnection.h"
#include "support/ThrottlingRelay.h"
#include "support/Timing.h"
#include "support/VaultProcess.h"
#include "vault/SeedEntries.h"

using namespace std::chrono_literals;

namespace {

const QString kEmail = QStringLiteral("slow@example.com");
const QString kDigest = QStringLiteral("bcdefg");

class SlowLink : public ::testing::Test {
 protected:
  // A user with `count` entries in the in-process service.
  std::int32_t userWithEntries(int count) {
    vault::AccountDetails account;
    account.email = kEmail;
    account.digest = kDigest;
    const std::int32_t userId = vault_.service().createAccount(account).userId;
    vault::seedEntries(vault_.dbPath(), userId, count, QString(96, QLatin1Char('k')));
    return userId;
  }
  std::uint16_t servicePort() const { return vault_.port(); }
  // Binds the data module's session to the user, straight to the service: the list answers only
  // in its owner's session, and the relay serves one connection.
  void logIn(TdmDatabase& dm) {
    openTestConnection(*dm.sqlCon, servicePort());
    TServerMethodsKMClient(dm.sqlCon->DBXConnection()).AccountLogin(kEmail, kDigest);
    dm.sqlCon->Close();
  }

 private:
  vault::InProcessVault vault_;
};

// Opens the data module's connection through `port` and lists the user's entries the way the main
// window does; answers the number of rows.
int listEntries(TdmDatabase& dm, std::uint16_t port, std::int32_t userId) {
  pointAt(*dm.sqlCon, port);
  dm.sqlCon->Close();
  dm.cdsPL->Close();
  dm.ssmPL->Params.ParamByName(QStringLiteral("UserID")).SetAsInteger(userId);
  dm.cdsPL->Open();
  const int rows = dm.cdsPL->RecordCount();
  dm.cdsPL->Close();
  return rows;
}

}  // namespace

TEST_F(SlowLink, TenThousandEntriesLoadAtOneMegabitPerSecond) {
  const std::int32_t userId = userWithEntries(10000);
  const ThrottlingRelay relay(servicePort(), {});
  TdmDatabase dm;
  logIn(dm);
  int rows = 0;
  const auto took = timed([&] { rows = listEntries(dm, relay.port(), userId); });
  EXPECT_EQ(rows, 10000);
  // Over 2 MB at 125,000 bytes a second: far longer than the 5 s of silence allowed.
  EXPECT_GT(relay.answerBytes(), 2'000'000);
  EXPECT_GT(took, 15s);
  std::cout << "10,000 entries at 1 Mbit/s: " << took.count() << " ms, " << relay.answerBytes()
            << " answer bytes\n";
}

TEST_F(SlowLink, AnAnswerThatStopsMidwayFailsAfterFiveSecondsOfSilence) {
  const std::int32_t userId = userWithEntries(2000);
  const ThrottlingRelay relay(servicePort(), {.bytesPerSecond = 1'000'000, .silentAfter = 100'000});
  TdmDatabase dm;
  logIn(dm);
  ASSERT_EQ(dm.sqlCon->Timeouts.io, 5000ms);
  QString message;
  const auto took = timed([&] {
    try {
      listEntries(dm, relay.port(), userId);
    } catch (const Exception& e) {
      message = e.Message();
    }
  });
  EXPECT_EQ(message,
            QStringLiteral("The server did not answer within 5000 ms (127.0.0.1:%1)").arg(relay.port()));
  EXPECT_GE(took, 5000ms);
  EXPECT_LT(took, 7000ms);
  EXPECT_FALSE(dm.sqlCon->Connected());  // the rest of that answer must not be taken for the next
  std::cout << "silent after 100,000 bytes: failed after " << took.count() << " ms\n";
}

TEST_F(SlowLink, ASingleFrameLongerThanTheSilenceAllowedArrivesAtASteadyPace) {
  const ThrottlingRelay relay(servicePort(), {});
  TSQLConnection connection;
  pointAt(connection, relay.port());
  connection.Timeouts.io = 1000ms;  // a short limit keeps the test short: silence, not length, counts
  connection.Open();
  TServerMethodsKMClient proxy(connection.DBXConnection());
  // One answer frame of 300,000 bytes: about 2.4 s at 125,000 bytes a second.
  const QString text(300'000, QLatin1Char('e'));
  QString echoed;
  const auto took = timed([&] { echoed = proxy.EchoString(text); });
  EXPECT_EQ(echoed, text);
  EXPECT_GT(took, 2 * connection.Timeouts.io);
  std::cout << "a frame of 300,000 bytes at 1 Mbit/s: " << took.count() << " ms\n";
}

// The service's loop writes a long list while a worker still makes its rows; neither the loop nor
// the reader may be starved into cutting it short when every core is busy.
TEST(LongList, TwoHundredThousandEntriesArriveWholeEveryTimeOnABusyMachine) {
  constexpr int kEntries = 200000;
  constexpr int kLoads = 3;
  VaultProcess vault;
  const QString email = QStringLiteral("long@example.com");
  const QString password = QStringLiteral("Long#list1");
  const std::int32_t userId = vault.createAccount(email, password);
  vault::seedEntries(vault.dbPath(), userId, kEntries, QString(96, QLatin1Char('k')));
  TdmDatabase dm;
  openTestConnection(*dm.sqlCon, vault.port());
  logInOn(*dm.sqlCon, email, password);

  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency() / 2); ++i) {
    busy.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  for (int load = 0; load < kLoads; ++load) {
    int rows = -1;
    const auto took = timed([&] {
      try {
        rows = listEntries(dm, vault.port(), userId);
      } catch (const Exception& e) {
        ADD_FAILURE() << "load " << load << ": " << e.Message().toStdString();
      }
    });
    EXPECT_EQ(rows, kEntries) << "load " << load;
    std::cout << "200,000 entries, load " << load << ": " << took.count() << " ms\n";
  }
  stop = true;
  for (auto& t : busy) t.join();
}
