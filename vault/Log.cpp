/*
 * Writes time-stamped lines to stderr and folds repeated events into one line per kind and burst.
 * countInBurst counts events by kind under one mutex; logBursts takes the kinds that are due and
 * erases them, so the next event of a kind starts a new burst.
 */
#include "vault/Log.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace vault {

void logLine(const QString& text) {
  static std::mutex mutex;
  // Built before the lock, so only the write and the flush are serialised.
  const QByteArray line =
      (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + text + QLatin1Char('\n'))
          .toUtf8();
  std::lock_guard lock(mutex);
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
  std::fflush(stderr);
}

namespace {

using Clock = std::chrono::steady_clock;

struct Burst {
  long long count = 0;
  Clock::time_point start;
};

struct Bursts {
  std::mutex mutex;
  QHash<QString, Burst> byKind;  // only kinds with a count
};

Bursts& bursts() {
  static Bursts instance;
  return instance;
}

}  // namespace

void countInBurst(const QString& kind) {
  Bursts& b = bursts();
  std::lock_guard lock(b.mutex);
  Burst& burst = b.byKind[kind];
  // Only the first event of a burst stamps its start: events at 0, 0.2 and 0.5 s give one line
  // with a count of 3 at the first tick after 1 s.
  if (burst.count++ == 0) burst.start = Clock::now();
}

void logBursts(bool all) {
  std::vector<std::pair<QString, long long>> due;
  {
    Bursts& b = bursts();
    std::lock_guard lock(b.mutex);
    const auto now = Clock::now();
    for (auto it = b.byKind.begin(); it != b.byKind.end();) {
      if (all || now - it->start >= kLogBurst) {
        due.emplace_back(it.key(), it->count);
        it = b.byKind.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Written outside the lock: a slow log holds no worker that counts.
  for (const auto& [kind, count] : due)
    logLine(QStringLiteral("%1: %2 in the last %3 s").arg(kind).arg(count).arg(kLogBurst.count()));
}

}  // namespace vault
