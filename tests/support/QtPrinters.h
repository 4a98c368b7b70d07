#pragma once
// Readable Qt text in test failure messages.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& texts, std::ostream* os) {
  *os << '{';
  for (qsizetype i = 0; i < texts.size(); ++i) {
    if (i > 0) *os << ", ";
    PrintTo(texts[i], os);
  }
  *os << '}';
}

inline void PrintTo(const QDateTime& value, std::ostream* os) {
  *os << value.toString(Qt::ISODateWithMs).toStdString();
}
