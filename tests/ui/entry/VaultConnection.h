#pragma once
// A connection of the test's own to the stand-in service, beside the program's.
#include <cstdint>

#include "platform/datasnap/SqlExpr.h"

inline void openVault(TSQLConnection& connection, std::uint16_t port) {
  connection.DriverName = QStringLiteral("DataSnap");
  connection.Params.SetValue(QStringLiteral("HostName"), QStringLiteral("127.0.0.1"));
  connection.Params.SetValue(QStringLiteral("Port"), QString::number(port));
  connection.Open();
}
