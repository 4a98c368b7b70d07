// What an honest client of one account sees while another client floods the stand-in service with
// password calls from many connections: the latency of a greeting (connect and greet), a login and
// a list load of 1,000 entries, median and 99th percentile over the iterations, as counters in ms;
// beside them how many of the honest logins were answered busy, and the time the flood's own busy
// answers took (from the request's last byte to the answer's). Floods: wrong passwords for one real
// account; resets for addresses without an account; sign-ups of new addresses; right passwords for
// 40 accounts of the flooder's own; and a mix of wrong logins, sign-ups, wrong reset codes and
// wrong activation codes for his own accounts. Each connection sends again as soon as it is
// answered; the baseline has no flood.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKM_TESTS=OFF && cmake --build
//   build-rel --target bench_password_flood && build-rel/bench/bench_password_flood
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/unit_Encryption.h"
#include "platform/datasnap/SqlExpr.h"
#include "service/unit_serverFn.h"
#include "support/Abuser.h"
#include "support/Flood.h"
#include "support/TestConnection.h"
#include "vault/InProcessVault.h"
#include "vault/SeedEntries.h"

namespace {

using namespace std::chrono_literals;
using wire::Value;

const QString kHonest = QStringLiteral("honest@example.com");
const QString kTarget = QStringLiteral("target@example.com");
const QString kPassword = QStringLiteral("correct horse");
constexpr int kEntries = 1000;

enum FloodKind { kNone, kWrongLogins, kUnknownResets, kSignUps, kOwnAccounts, kMixed };

const Abuser kAbuser{40, kTarget};

QByteArray floodRequest(FloodKind kind, int i, long n) {
  const QString guess = QStringLiteral("guess %1").arg(i);
  switch (kind) {
    case kWrongLogins:
      return Abuser::call("AccountLogin", {Value::text(kTarget), Value::text(EncryptPWD(kTarget, guess))});
    case kSignUps:
      return Abuser::signUp(i, n);
    case kOwnAccounts:
      return kAbuser.ownLogin(i);
    case kMixed:
      return kAbuser.mixed(i, n);
    default: {
      const QString nobody = QStringLiteral("nobody%1@example.com").arg(i);
      return Abuser::call("AccountResetPW", {Value::text(nobody), Value::text(QStringLiteral("123456")),
                                             Value::text(EncryptPWD(nobody, guess))});
    }
  }
}

// The flooder's accounts, each with a live reset code.
void makeAbusersAccounts(vault::VaultService& service) {
  for (int i = 0; i < kAbuser.accounts; ++i) {
    vault::AccountDetails account;
    account.email = kAbuser.account(i);
    account.digest = EncryptPWD(account.email, kAbuser.password);
    service.createAccount(account);
    service.requestReset(account.email);
  }
}

double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The median and 99th percentile of the samples, as counters `name`_p50 and `name`_p99.
void report(benchmark::State& state, const char* name, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
  };
  state.counters[std::string(name) + "_p50"] = at(0.5);
  state.counters[std::string(name) + "_p99"] = at(0.99);
}

template <class F>
double timedMs(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return ms(std::chrono::steady_clock::now() - start);
}

void BM_HonestClientBesideFlood(benchmark::State& state) {
  const auto kind = static_cast<FloodKind>(state.range(0));
  const int connections = static_cast<int>(state.range(1));
  if (vault::raiseOpenFileLimit() < 2 * connections + 100) {
    state.SkipWithError("not enough open files");
    return;
  }
  vault::InProcessVault vault;
  std::int32_t honest = 0;
  for (const QString& email : {kHonest, kTarget}) {
    vault::AccountDetails account;
    account.email = email;
    account.digest = EncryptPWD(email, kPassword);
    const std::int32_t id = vault.service().createAccount(account).userId;
    if (email == kHonest) honest = id;
  }
  vault::seedEntries(vault.dbPath(), honest, kEntries, QStringLiteral("cipher text of the password"));
  if (kind == kOwnAccounts || kind == kMixed) makeAbusersAccounts(vault.service());
  // Logged in before the flood, so that a list loads even after a login answered busy.
  TSQLConnection connection;
  openTestConnection(connection, vault.port());
  TServerMethodsKMClient proxy(connection.DBXConnection());
  const QString digest = EncryptPWD(kHonest, kPassword);
  proxy.AccountLogin(kHonest, digest);
  std::unique_ptr<Flood> flood;
  if (kind == kSignUps || kind == kMixed) {
    flood = std::make_unique<Flood>(
        vault.port(), connections, [kind](int i, long n) { return floodRequest(kind, i, n); }, 300s);
  } else if (kind != kNone) {
    flood = std::make_unique<Flood>(
        vault.port(), connections, [kind](int i) { return floodRequest(kind, i, 0); }, 300s);
  }
  std::vector<double> greetings, logins, lists;
  int busy = 0;
  for (auto _ : state) {
    greetings.push_back(timedMs([&] {
      TSQLConnection fresh;
      openTestConnection(fresh, vault.port());
    }));
    logins.push_back(timedMs([&] {
      try {
        if (proxy.AccountLogin(kHonest, digest)->RecordCount() != 1)
          state.SkipWithError("the login was refused");
      } catch (const wire::ServiceError& e) {
        if (e.Message() != QString::fromUtf16(vault::kBusyText)) throw;
        ++busy;
      }
    }));
    lists.push_back(timedMs([&] {
      if (proxy.piGetList(honest)->RecordCount() != kEntries) state.SkipWithError("the list was short");
    }));
  }
  report(state, "greeting", greetings);
  report(state, "login", logins);
  report(state, "list", lists);
  state.counters["login_busy"] = busy;
  if (flood) {
    state.counters["flood_answers_per_s"] =
        benchmark::Counter(static_cast<double>(flood->answers()), benchmark::Counter::kIsRate);
    if (const std::vector<double> busyMs = flood->busyMs(); !busyMs.empty()) report(state, "busy", busyMs);
    state.counters["busy_share"] =
        static_cast<double>(flood->busyAnswers()) / static_cast<double>(flood->answers());
  }
}
BENCHMARK(BM_HonestClientBesideFlood)
    ->ArgNames({"flood", "connections"})
    ->Args({kNone, 0})
    ->Args({kWrongLogins, 64})
    ->Args({kWrongLogins, 256})
    ->Args({kWrongLogins, 1024})
    ->Args({kUnknownResets, 64})
    ->Args({kUnknownResets, 256})
    ->Args({kUnknownResets, 1024})
    ->Args({kSignUps, 64})
    ->Args({kSignUps, 256})
    ->Args({kSignUps, 1024})
    ->Args({kOwnAccounts, 64})
    ->Args({kOwnAccounts, 256})
    ->Args({kOwnAccounts, 1024})
    ->Args({kMixed, 64})
    ->Args({kMixed, 256})
    ->Args({kMixed, 1024})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
