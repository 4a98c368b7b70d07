#include "vault/Log.h"

#include <QByteArray>
#include <QDateTime>
#include <cstdio>
#include <mutex>

namespace vault {

void logLine(const QString& text) {
  static std::mutex mutex;
  const QByteArray line =
      (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + text + QLatin1Char('\n'))
          .toUtf8();
  std::lock_guard lock(mutex);
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
  std::fflush(stderr);
}

}  // namespace vault
