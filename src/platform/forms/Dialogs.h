#pragma once
// Message and question boxes. They go through a replaceable host: the program's host shows real
// boxes; tests install a scripted host (tests/support/ScriptedDialogHost.h).
#include <QString>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = unsigned;

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual void showMessage(const QString& text) = 0;
  virtual int messageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
  virtual void showError(const QString& text) = 0;  // the default error box
};

// Installs a host and answers the one it replaced; nullptr restores the real boxes.
DialogHost* SetDialogHost(DialogHost* host);

// "\r\n" in a text shows as a line break.
void ShowMessage(const QString& text);
// Answers the button pressed: mrYes, mrNo (also for Escape and the close box), mrOk, mrCancel.
// The box stands at the platform's default place: helpCtx, x, y and helpFileName are not used.
int MessageDlgPosHelp(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx = 0,
                      int x = -1, int y = -1, const QString& helpFileName = QString());
// The framework's default error box: the application title, the error's text, an OK button.
void ShowDefaultError(const QString& text);
