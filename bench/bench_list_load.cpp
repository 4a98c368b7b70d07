// A list load of 10,000 entries from the stand-in service over loopback, end to end into rows of
// text, the way the main window loads it: the connection is closed, ssmPL gets the UserID,
// cdsPL opens (reconnecting and running piGetList), and every cell is read as text.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel --target
//   bench_list_load build-rel/bench/bench_list_load --benchmark_repetitions=10
//   --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include "service/dm_database.h"
#include "service/unit_serverFn.h"
#include "vault/InProcessVault.h"
#include "vault/SeedEntries.h"

namespace {

constexpr int kEntries = 10000;
const QString kDigest = QStringLiteral("bcdefg");

class Fixture {
 public:
  Fixture() : vault_(dir_.path()) {
    vault::AccountDetails account;
    account.email = QStringLiteral("bench@example.com");
    account.digest = kDigest;
    userId = vault_.service().createAccount(account).userId;
    account.email = QStringLiteral("empty@example.com");
    emptyUserId = vault_.service().createAccount(account).userId;
    // The cipher text of a 12-character password.
    vault::seedEntries(vault_.dbPath(), userId, kEntries, QString(96, QLatin1Char('k')));
    logIn(dm, QStringLiteral("bench@example.com"));
    logIn(emptyDm, QStringLiteral("empty@example.com"));
  }

  // Each user's list is loaded over a connection whose session is bound to that user.
  TdmDatabase dm;
  TdmDatabase emptyDm;
  std::int32_t userId = 0;
  std::int32_t emptyUserId = 0;

 private:
  void logIn(TdmDatabase& dm, const QString& email) {
    dm.sqlCon->Params.SetValue(QStringLiteral("HostName"), QStringLiteral("127.0.0.1"));
    dm.sqlCon->Params.SetValue(QStringLiteral("Port"), QString::number(vault_.port()));
    dm.sqlCon->Open();
    TServerMethodsKMClient(dm.sqlCon->DBXConnection()).AccountLogin(email, kDigest);
  }

  QTemporaryDir dir_;
  vault::InProcessVault vault_;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One load as the main window runs it, into rows of text; answers the number of rows.
std::size_t loadList(TdmDatabase& dm, std::int32_t userId) {
  dm.sqlCon->Close();
  dm.ssmPL->Close();
  dm.cdsPL->Close();
  dm.ssmPL->Params.ParamByName(QStringLiteral("UserID")).SetAsInteger(userId);
  dm.cdsPL->Open();
  std::vector<QStringList> rows;
  rows.reserve(static_cast<std::size_t>(dm.cdsPL->RecordCount()));
  for (dm.cdsPL->First(); !dm.cdsPL->Eof(); dm.cdsPL->Next()) {
    QStringList row;
    row.reserve(dm.cdsPL->FieldCount());
    for (int i = 0; i < dm.cdsPL->FieldCount(); ++i) row << dm.cdsPL->Fields(i).AsString();
    rows.push_back(std::move(row));
  }
  dm.cdsPL->Close();
  benchmark::DoNotOptimize(rows);
  return rows.size();
}

// Baseline: the same road for a user without entries (connect, call, empty answer).
void BM_ListLoadEmpty(benchmark::State& state) {
  for (auto _ : state) {
    if (loadList(fixture().emptyDm, fixture().emptyUserId) != 0) state.SkipWithError("the list is not empty");
  }
}
BENCHMARK(BM_ListLoadEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListLoad10k(benchmark::State& state) {
  for (auto _ : state) {
    if (loadList(fixture().dm, fixture().userId) != kEntries) state.SkipWithError("the list is not complete");
  }
}
BENCHMARK(BM_ListLoad10k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
