// A new client served by the stand-in service while other connections are held open: connect,
// greet, one EchoString call, close. The baseline holds none; the others hold that many idle
// connections and 20 slow senders that send a byte of an unfinished frame every 200 ms each.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel --target
//   bench_busy_service && build-rel/bench/bench_busy_service --benchmark_repetitions=10
//   --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/wire/SocketIo.h"
#include "platform/wire/WireCodec.h"
#include "vault/InProcessVault.h"
#include "vault/VaultServer.h"

namespace {

using namespace std::chrono_literals;
constexpr int kSlow = 20;

class Held {
 public:
  Held(std::uint16_t port, int idle) {
    for (int i = 0; i < idle + kSlow; ++i) fds_.push_back(connect(port));
    const char length[4] = {0, 0, 4, 0};  // a frame of 1024 bytes that never ends
    for (int i = idle; i < idle + kSlow; ++i)
      ::send(fds_[static_cast<std::size_t>(i)], length, 4, MSG_NOSIGNAL);
    trickle_ = std::thread([this, idle] {
      while (!stop_) {
        for (int i = idle; i < idle + kSlow; ++i)
          ::send(fds_[static_cast<std::size_t>(i)], "x", 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(200ms);
      }
    });
  }
  ~Held() {
    stop_ = true;
    trickle_.join();
    for (int& fd : fds_) wire::closeSocket(fd);
  }
  static int connect(std::uint16_t port) {
    return wire::connectTcp(QStringLiteral("127.0.0.1"), QString::number(port), wire::Clock::now() + 2s, -1);
  }

 private:
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread trickle_;
};

void BM_NewClientServed(benchmark::State& state) {
  const int idle = static_cast<int>(state.range(0));
  if (vault::raiseOpenFileLimit() < 2 * (idle + kSlow) + 100) {
    state.SkipWithError("not enough open files");
    return;
  }
  vault::InProcessVault vault;
  const Held held(vault.port(), idle);
  const QByteArray call = wire::encodeCall(QStringLiteral("TServerMethodsKM.EchoString"),
                                           {wire::Value::text(QStringLiteral("ping"))});
  for (auto _ : state) {
    int fd = Held::connect(vault.port());
    QByteArray answer;
    const auto deadline = wire::Clock::now() + 5s;
    for (const QByteArray& request : {wire::encodeHello(), call}) {
      if (!wire::writeFrame(fd, request, deadline, -1).ok() ||
          !wire::readFrame(fd, answer, deadline, -1).ok()) {
        state.SkipWithError("the exchange failed");
      }
    }
    benchmark::DoNotOptimize(answer);
    wire::closeSocket(fd);
  }
}
BENCHMARK(BM_NewClientServed)->ArgName("idle")->Arg(0)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
