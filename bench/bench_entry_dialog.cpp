// What a user waits for around one entry: a password suggestion, and opening the entry dialog in
// edit mode (layout, the settings file read and written back, the password deciphered).
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel --target
//   bench_entry_dialog && build-rel/bench/bench_entry_dialog --benchmark_repetitions=5
//   --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "common/unit_Encryption.h"
#include "platform/rtl/ParamStr.h"
#include "ui/form_piEntry.h"
#include "ui/unit_passwordGen.h"

namespace {

void BM_SuggestPassword(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(suggestPassword(length));
  state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_SuggestPassword)->Arg(8)->Arg(31);

void BM_OpenEditDialog(benchmark::State& state) {
  QTemporaryDir folder;
  SetParamStr0(folder.filePath(QStringLiteral("corvane-keymira")));
  const QString cipher = EncryptData(QStringLiteral("correct horse battery"));
  const QDateTime date(QDate(2024, 3, 5), QTime(14, 30, 15));
  for (auto _ : state) {
    TformpiEntry dialog(nullptr);
    dialog.InitEditEntry(42, date, QStringLiteral("Work"), QStringLiteral("Bank"), QStringLiteral("ada"),
                         cipher, QStringLiteral("https://bank.example"), QStringLiteral("a note"),
                         QStringLiteral("Yes"));
    benchmark::DoNotOptimize(dialog.newEntry);
  }
}
BENCHMARK(BM_OpenEditDialog)->Unit(benchmark::kMicrosecond);

}  // namespace
