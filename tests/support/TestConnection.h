#pragma once
// A connection of the test's own to a stand-in service on this machine, beside the program's: the
// one way tests, fixtures and benchmarks name and open one. Header-only, so that any test or
// benchmark program can use it without linking more than the connection's own library.
#include <QString>
#include <cstdint>

#include "platform/datasnap/SqlExpr.h"

// Names host:port in the connection's parameters without opening it.
inline void pointAt(TSQLConnection& connection, std::uint16_t port,
                    const QString& host = QStringLiteral("127.0.0.1")) {
  connection.DriverName = QStringLiteral("DataSnap");
  connection.Params.SetValue(QStringLiteral("HostName"), host);
  connection.Params.SetValue(QStringLiteral("Port"), QString::number(port));
}

// Names 127.0.0.1:port and opens the connection; raises Exception when it cannot.
inline void openTestConnection(TSQLConnection& connection, std::uint16_t port) {
  pointAt(connection, port);
  connection.Open();
}
