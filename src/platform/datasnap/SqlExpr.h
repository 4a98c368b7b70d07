#pragma once
// Client side of the vault service connection: TSQLConnection over plain POSIX sockets (its
// commands are in DSProxy.h). Wire format: docs/protocol.md.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/datasnap/DB.h"

class TDBXConnection;
namespace wire {
class CancelSignal;
struct IoResult;
}  // namespace wire

// Name-value list: setting an empty value removes the entry; an absent key is appended.
class TStrings {
 public:
  QString Values(const QString& name) const;
  void SetValue(const QString& name, const QString& value);
  int Count() const { return static_cast<int>(items_.size()); }
  const QList<QPair<QString, QString>>& Items() const { return items_; }

 private:
  QList<QPair<QString, QString>> items_;
};

// connect: resolving the host name and connecting; a lookup that takes longer is left behind, and a
// slow resolver shortens the time left to connect.
// io: the longest an exchange (the greeting when opening, too) may go without a byte of its
// request or answer moving; a slow but steady answer of any length never runs into it.
struct ConnectionTimeouts {
  std::chrono::milliseconds connect{3000};
  std::chrono::milliseconds io{5000};
};

class TSQLConnection {
 public:
  TSQLConnection();
  ~TSQLConnection();
  TSQLConnection(const TSQLConnection&) = delete;
  TSQLConnection& operator=(const TSQLConnection&) = delete;

  QString ConnectionName;
  QString DriverName;
  bool LoginPrompt = false;
  TStrings Params;  // HostName, Port, ...
  ConnectionTimeouts Timeouts;
  // Optional: once fired, a connect or call in progress on this connection fails at once, and so
  // does every later one. Not owned; it must outlive the connection.
  const wire::CancelSignal* Cancel = nullptr;

  bool Connected() const;
  // Opening connects to HostName:Port and exchanges a greeting, so that a port where nothing
  // answers fails here. The greeting presents the session the service gave at the last opening, so
  // that one TSQLConnection stays one session (and one login) across its reopenings; raises Exception with a
  // readable text on failure ("Connection refused (127.0.0.1:45050)"). Opening an open connection does
  // nothing; closing a closed one neither.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  // The open connection, or nullptr while closed.
  TDBXConnection* DBXConnection() const;

 private:
  friend class TDBXConnection;
  // One request and its answer on the open socket; a transport failure closes the connection.
  QByteArray exchange(const QByteArray& request);
  // The next frame of an answer that goes on in several.
  QByteArray nextFrame();
  void check(const wire::IoResult& r);
  [[noreturn]] void fail(const QString& reason);
  int cancelFd() const;

  std::unique_ptr<TDBXConnection> dbx_;
  int fd_ = -1;
  QString endpoint_;  // " (host:port)" of the open connection, for messages
  QString session_;   // the service's session identifier; never logged
  // The frames of an answer are read into one buffer: a fresh 256 KiB block per frame would make
  // the allocator sort its small free blocks again on every frame of a long list.
  QByteArray frame_;
};
