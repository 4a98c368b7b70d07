#pragma once
// Processes, and the children of this process, as /proc shows them, zombies included. OpenCommand
// does not wait for the opener it starts: a test that reads what a stand-in opener recorded first
// waits for it to end.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <optional>
#include <vector>

#include "support/Timing.h"

// A process as /proc/<pid>/stat shows it.
struct ProcessStat {
  char state;  // R, S, Z, ...
  pid_t parent;
  QByteArray name;
};

// Nothing when the process is gone (reaped) or its line cannot be read.
inline std::optional<ProcessStat> processStat(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
  // "pid (name) state ppid ...": the name may hold anything, so the fields after it are read from
  // its last ')'.
  const QByteArray line = stat.readAll();
  const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
  if (open < 0 || close < open) return std::nullopt;
  const QList<QByteArray> fields = line.mid(close + 2).split(' ');
  if (fields.size() < 2 || fields[0].isEmpty()) return std::nullopt;
  return ProcessStat{fields[0].at(0), static_cast<pid_t>(fields[1].toInt()),
                     line.mid(open + 1, close - open - 1)};
}

struct ChildProcess {
  pid_t pid;
  char state;  // R, S, Z, ...
  QByteArray name;
};

inline std::vector<ChildProcess> childProcesses() {
  std::vector<ChildProcess> found;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (!number) continue;
    const std::optional<ProcessStat> stat = processStat(pid);
    if (stat && stat->parent == ::getpid()) found.push_back({pid, stat->state, stat->name});
  }
  return found;
}

// Waits until no child of that name is left, not even a zombie; false after `ms`.
inline bool waitChildrenGone(const QByteArray& name, int ms = 5000) {
  return pollUntil(
      [&] {
        for (const ChildProcess& child : childProcesses())
          if (child.name == name) return false;
        return true;
      },
      ms, 5);
}
