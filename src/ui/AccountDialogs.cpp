/*
 * Gives the account dialogs one frame and one way of refusing input: checks are written as
 * condition and message pairs, and only the first that fails is reported, so the user meets one
 * problem at a time.
 */
#include "ui/AccountDialogs.h"

#include <QDialog>
#include <QLineEdit>
#include <limits>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"

namespace {
bool isControlOrBlank(QChar c) {
  return c.unicode() <= 0x20;
}
}  // namespace

void setFixedDialogFrame(QDialog& dialog, int clientWidth, int clientHeight) {
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
  dialog.setFixedSize(clientWidth, clientHeight);
}

void liftLengthLimits(std::initializer_list<QLineEdit*> edits) {
  for (QLineEdit* edit : edits) edit->setMaxLength(std::numeric_limits<int>::max());
}

// Every condition was already evaluated when the list was built; this loop only picks the first
// true one, and an empty list returns true.
bool inputAccepted(std::initializer_list<InputCheck> checks) {
  for (const InputCheck& check : checks) {
    if (check.failed) {
      ShowMessage(check.message);
      return false;
    }
  }
  return true;
}

bool newPasswordAccepted(const QString& newPassword, const QString& repeated) {
  // Example: "abc" fails the second check (3 < 6), and only that message shows. size() counts
  // UTF-16 code units.
  return inputAccepted({
      {newPassword.isEmpty(), QStringLiteral("Please enter new password.")},
      {newPassword.size() < kShortestAccountPassword,
       QStringLiteral("New password cannot be less than 6 digits.")},
      {repeated.isEmpty(), QStringLiteral("Please verify new password.")},
      {repeated != newPassword, QStringLiteral("New and verify password do not match.")},
  });
}

void closeOnSuccess(TForm& dialog, bool succeeded, const QString& success, const QString& failure) {
  if (!succeeded) {
    ShowMessage(failure);
    return;
  }
  ShowMessage(success);
  dialog.SetModalResult(mrOk);
}

// Example: "  AB12\r\n" gives first 2 and last 6, so "AB12". Text made only of blanks has both
// ends meet and yields an empty string.
QString trimControls(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && isControlOrBlank(text.at(first))) ++first;
  while (last > first && isControlOrBlank(text.at(last - 1))) --last;
  return text.mid(first, last - first);
}
