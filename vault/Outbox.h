#pragma once
// Mail of the stand-in service: each message is one text file in the outbox folder, holding
// "To: <address>", "Subject: <subject>", an empty line and "Code: <code>". Files are named so that
// sorting their names sorts them by time.
#include <QString>

namespace vault {

class Outbox {
 public:
  // Creates the folder, for its owner alone, and tightens the mails an earlier run left open; raises
  // std::runtime_error when it cannot. Each mail is readable by its owner alone.
  explicit Outbox(QString dir);
  // Writes one message and answers its path; raises std::runtime_error on failure, and for an
  // address or subject holding a control character, which could start a header line of its own.
  // A message is written to a temporary name first, so a reader never sees half of it.
  QString send(const QString& to, const QString& subject, const QString& code);
  const QString& dir() const { return dir_; }

 private:
  QString dir_;
};

// True when the text holds a C0 or C1 control character, DEL, or a line or paragraph separator.
bool hasControlCharacter(const QString& text);

// Six decimal digits from the system's secure random source.
QString newCode();

}  // namespace vault
