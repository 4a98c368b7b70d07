#pragma once
// Readable Qt text in test failure messages.
#include <QDateTime>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QDateTime& value, std::ostream* os) {
  *os << value.toString(Qt::ISODateWithMs).toStdString();
}
