// One AccountLogin round trip to the stand-in service over loopback, on a connection kept open.
// The baseline asks for an address that has no account: the same frames and the same indexed
// look-up, without the Argon2id check of the stored hash, so the difference is the hash's cost.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel --target
//   bench_login && build-rel/bench/bench_login --benchmark_repetitions=10
//   --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <memory>

#include "common/unit_Encryption.h"
#include "platform/datasnap/SqlExpr.h"
#include "service/unit_serverFn.h"
#include "support/TestConnection.h"
#include "vault/InProcessVault.h"

namespace {

const QString kEmail = QStringLiteral("bench@example.com");

class Fixture {
 public:
  Fixture() {
    vault::AccountDetails account;
    account.email = kEmail;
    account.digest = digest;
    vault_.service().createAccount(account);
    openTestConnection(connection_, vault_.port());
    proxy = std::make_unique<TServerMethodsKMClient>(connection_.DBXConnection());
  }

  const QString digest = EncryptPWD(kEmail, QStringLiteral("correct horse"));
  std::unique_ptr<TServerMethodsKMClient> proxy;

 private:
  vault::InProcessVault vault_;
  TSQLConnection connection_;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void login(benchmark::State& state, const QString& email, int rows) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (f.proxy->AccountLogin(email, f.digest)->RecordCount() != rows)
      state.SkipWithError("unexpected answer");
  }
}

void BM_LoginUnknownAddress(benchmark::State& state) {
  login(state, QStringLiteral("nobody@example.com"), 0);
}
BENCHMARK(BM_LoginUnknownAddress)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Login(benchmark::State& state) {
  login(state, kEmail, 1);
}
BENCHMARK(BM_Login)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
