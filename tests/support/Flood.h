#pragma once
// A client that floods a service on loopback: `connections` connections greet once, then each
// sends its request again as soon as the answer to the last one arrives, from one thread of its
// own on epoll, until the Flood goes or `most` has passed. For tests and benchmarks of what other
// clients see meanwhile. Requests must be answered in one frame each. It times the busy answers
// it gets, from the request's last byte sent to the answer's last byte read.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/wire/SocketIo.h"
#include "platform/wire/WireCodec.h"
#include "vault/ServerMethods.h"

class Flood {
 public:
  // `request(i)`: the request frame's body that connection i sends again and again.
  Flood(std::uint16_t port, int connections, const std::function<QByteArray(int)>& request,
        std::chrono::seconds most = std::chrono::seconds(60))
      : Flood(
            port, connections, [&request](int i, long) { return request(i); }, most, false) {}
  // `request(i, n)`: the body of connection i's request number n (from 0), made anew for each send.
  Flood(std::uint16_t port, int connections, std::function<QByteArray(int, long)> request,
        std::chrono::seconds most = std::chrono::seconds(60))
      : Flood(port, connections, request, most, true) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
    for (Peer& p : peers_) wire::closeSocket(p.fd);
    ::close(epoll_);
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  long answers() const { return answers_; }  // greetings not counted
  long busyAnswers() const { return busy_; }
  // The times the busy answers took so far, in ms, in the order they came.
  std::vector<double> busyMs() const {
    std::lock_guard lock(mutex_);
    return busyMs_;
  }
  QByteArray lastAnswer() const {  // a copy, for a look at what the flood is told
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  struct Peer {
    int fd = -1;
    int index = 0;
    long sent = 0;
    QByteArray request;  // with its length
    QByteArray in;
    bool greeted = false;
    wire::Clock::time_point sentAt;
  };

  Flood(std::uint16_t port, int connections, std::function<QByteArray(int, long)> request,
        std::chrono::seconds most, bool fresh)
      : epoll_(::epoll_create1(EPOLL_CLOEXEC)),
        until_(wire::Clock::now() + most),
        busyAnswer_(wire::encodeError(QString::fromUtf16(vault::kBusyText))) {
    if (fresh) request_ = std::move(request);
    const QByteArray hello = wire::encodeHello();
    for (int i = 0; i < connections; ++i) {
      Peer peer;
      peer.index = i;
      peer.fd = wire::connectTcp(QStringLiteral("127.0.0.1"), QString::number(port),
                                 wire::Clock::now() + std::chrono::seconds(3), -1);
      if (peer.fd < 0) throw std::runtime_error("the flood cannot connect");
      if (!fresh) peer.request = framed(request(i, 0));
      peers_.push_back(std::move(peer));
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = static_cast<std::uint64_t>(i);
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, peers_.back().fd, &ev);
      send(peers_.back(), framed(hello));
    }
    busyMs_.reserve(1 << 20);
    thread_ = std::thread([this] { run(); });
  }

  static QByteArray framed(const QByteArray& body) {
    QByteArray frame(4, '\0');
    wire::putFrameLength(reinterpret_cast<unsigned char*>(frame.data()),
                         static_cast<std::uint32_t>(body.size()));
    return frame + body;
  }
  // Requests are small: the socket's empty send buffer takes one whole.
  static void send(Peer& p, const QByteArray& frame) {
    [[maybe_unused]] const ssize_t n =
        ::send(p.fd, frame.constData(), static_cast<std::size_t>(frame.size()), MSG_NOSIGNAL);
  }

  void run() {
    std::vector<epoll_event> events(256);
    char buffer[65536];
    while (!stop_ && wire::Clock::now() < until_) {
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 50);
      for (int e = 0; e < n; ++e) {
        Peer& p = peers_[events[static_cast<std::size_t>(e)].data.u64];
        const ssize_t got = ::recv(p.fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
          if (got == 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, p.fd, nullptr);  // closed by the service
          continue;
        }
        p.in.append(buffer, got);
        while (p.in.size() >= 4) {
          const auto size = wire::frameLength(reinterpret_cast<const unsigned char*>(p.in.constData()));
          if (static_cast<std::size_t>(p.in.size()) < size + 4) break;
          if (p.greeted) {
            ++answers_;
            const QByteArrayView body(p.in.constData() + 4, static_cast<qsizetype>(size));
            std::lock_guard lock(mutex_);
            if (body == busyAnswer_) {
              ++busy_;
              busyMs_.push_back(
                  std::chrono::duration<double, std::milli>(wire::Clock::now() - p.sentAt).count());
            }
            last_ = body.toByteArray();
          }
          p.greeted = true;
          p.in.remove(0, static_cast<qsizetype>(size + 4));
          send(p, request_ ? framed(request_(p.index, p.sent++)) : p.request);
          p.sentAt = wire::Clock::now();
        }
      }
    }
  }

  int epoll_;
  const wire::Clock::time_point until_;
  std::vector<Peer> peers_;
  std::atomic<bool> stop_{false};
  std::atomic<long> answers_{0};
  std::atomic<long> busy_{0};
  const QByteArray busyAnswer_;
  std::function<QByteArray(int, long)> request_;  // set when each request is made anew
  mutable std::mutex mutex_;
  QByteArray last_;
  std::vector<double> busyMs_;
  std::thread thread_;
};
