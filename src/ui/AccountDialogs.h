#pragma once
// Pieces the account dialogs share: the fixed dialog frame, the ordered input checks, the new-password
// checks and the trimming of a pasted code.
#include <QString>
#include <initializer_list>

class QDialog;
class TForm;
class QLineEdit;

// Account passwords are at least this many code units long.
inline constexpr qsizetype kShortestAccountPassword = 6;

// A fixed-size dialog with a title bar that holds only the close box.
void setFixedDialogFrame(QDialog& dialog, int clientWidth, int clientHeight);

// Edits take text of any length, as typed or pasted, without cutting it.
void liftLengthLimits(std::initializer_list<QLineEdit*> edits);

struct InputCheck {
  bool failed;
  QString message;
};
// Shows the message of the first failed check; true when every check passed.
bool inputAccepted(std::initializer_list<InputCheck> checks);

// The four tests a new password and its repetition pass, in their order.
bool newPasswordAccepted(const QString& newPassword, const QString& repeated);

// After a remote change: the failure message leaves the dialog open; the success message, once the
// user has closed it, closes the dialog with OK.
void closeOnSuccess(TForm& dialog, bool succeeded, const QString& success, const QString& failure);

// Removes every leading and trailing character up to U+0020 (blanks, tabs, line breaks, controls).
QString trimControls(const QString& text);
