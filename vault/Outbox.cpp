/*
 * Writes one-time codes as mail files into an owner-only folder, and makes those codes. The
 * constructor creates the folder and tightens it and the files already in it; send refuses control
 * characters, writes under a .part name and renames into place; newCode draws six uniform digits
 * from the secure source.
 */
#include "vault/Outbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "vault/OwnerOnly.h"
#include "vault/SecureRandom.h"

namespace vault {

Outbox::Outbox(QString dir) : dir_(std::move(dir)) {
  if (!QDir().mkpath(dir_)) throw std::runtime_error("cannot create the outbox folder " + dir_.toStdString());
  keepToOwner(dir_);
  for (const QString& name : QDir(dir_).entryList(QDir::Files | QDir::Hidden | QDir::System))
    keepToOwner(QDir(dir_).filePath(name));
}

QString Outbox::send(const QString& to, const QString& subject, const QString& code) {
  if (hasControlCharacter(to) || hasControlCharacter(subject) || hasControlCharacter(code)) {
    throw std::runtime_error("a mail header may not hold a control character");
  }
  // Shared by every Outbox and thread; taken modulo a million, so mails in one millisecond get
  // distinct names while fewer than a million fall in it.
  static std::atomic<unsigned> sequence{0};
  const QString name = QStringLiteral("%1-%2.txt")
                           .arg(QDateTime::currentMSecsSinceEpoch(), 13, 10, QLatin1Char('0'))
                           .arg(sequence.fetch_add(1) % 1000000, 6, 10, QLatin1Char('0'));
  const QString path = QDir(dir_).filePath(name);
  const QString temporary = path + QStringLiteral(".part");
  const QByteArray text =
      (QStringLiteral("To: %1\nSubject: %2\n\nCode: %3\n").arg(to, subject, code)).toUtf8();
  QFile file(temporary);
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                       file.write(text) == text.size() && file.flush();
  file.close();
  // On a failed write or rename the partial file is removed, so no .part file is left behind.
  if (!written || !QFile::rename(temporary, path)) {
    QFile::remove(temporary);
    // The folder, not the file's name: the text is a fixed one for the log's count.
    throw std::runtime_error("cannot write a mail to the outbox folder " + dir_.toStdString());
  }
  return path;
}

bool hasControlCharacter(const QString& text) {
  return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
  });
}

QString newCode() {
  // Rejection sampling keeps every code equally likely.
  constexpr std::uint32_t kRange = 1000000;
  // UINT32_MAX % kRange is 967295, so kLimit is 4294000000: below it each of the million residues
  // occurs exactly 4294 times, and larger draws are redrawn.
  constexpr std::uint32_t kLimit = UINT32_MAX - UINT32_MAX % kRange;
  for (;;) {
    std::uint32_t v = 0;
    if (!secureRandom(&v, sizeof v)) throw std::runtime_error("no secure random source");
    if (v < kLimit) return QStringLiteral("%1").arg(v % kRange, 6, 10, QLatin1Char('0'));
  }
}

}  // namespace vault
