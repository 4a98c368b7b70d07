/*
 * Holds argument zero for ParamStr. A value given to SetParamStr0 wins over the arguments of
 * QCoreApplication, and every other index reads empty.
 */
#include "platform/rtl/ParamStr.h"

#include <QCoreApplication>
#include <mutex>

namespace {
std::mutex g_mutex;
QString g_argv0;
bool g_set = false;
}  // namespace

void SetParamStr0(const QString& argv0) {
  std::lock_guard lock(g_mutex);
  g_argv0 = argv0;
  g_set = true;
}

QString ParamStr(int index) {
  if (index != 0) return {};
  std::lock_guard lock(g_mutex);
  // Only before any SetParamStr0 call, and only while an application object exists; otherwise
  // g_argv0, possibly empty.
  if (!g_set && QCoreApplication::instance() != nullptr) {
    const QStringList args = QCoreApplication::arguments();
    return args.isEmpty() ? QString() : args.first();
  }
  return g_argv0;
}
