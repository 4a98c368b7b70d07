#pragma once
// Fixtures of the account dialogs and the about box, on the main window, offscreen.
//
//   AccountFixture          the main window against the stand-in service run as a child (vault);
//   RecordedAccountFixture  the same window against the service's methods served in-process by a
//                           RecordingVault (recorder), which counts calls and can answer oddly.
//
// Helpers:
//   part<W>(form, name)      a component of a form, found by its name
//   onNextDialog<D>(fill)    runs fill(D&) inside the next modal dialog; it must be a D
//   setEdits(form, {...})    types each text into the line edit of that name
//   expectRefused(...)      clicks a dialog's button, expects one message and the dialog still open
//   expectEachRefused(...)  the same for a table of cases, in order, on one open dialog
//   expectLogsIn(...)       logs in from the login page: no box, the vault panel shows
//   dialogShown()            every pushed dialog hook has run
//   goOffline() / goOnline() stops the connection monitor and sets the window's Online flag
//   OpenerStandIn            an `xdg-open` first on PATH that records each target it is handed
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "RecordingVault.h"
#include "platform/forms/HtmlText.h"
#include "support/ChildProcesses.h"
#include "support/MainWindowFixture.h"

template <class W>
W* part(const QObject& form, const char* name) {
  W* found = form.findChild<W*>(QString::fromLatin1(name));
  if (found == nullptr) throw std::runtime_error(std::string("no component named ") + name);
  return found;
}

inline void setEdits(const QObject& form, std::initializer_list<std::pair<const char*, QString>> edits) {
  for (const auto& [name, text] : edits) part<QLineEdit>(form, name)->setText(text);
}

// A case of expectEachRefused: what is typed and the one message it must bring.
template <class Input>
struct Refused {
  const char* why;
  Input input;
  QString message;
};

class AccountFixture : public MainWindowFixture {
 protected:
  template <class Dialog>
  void onNextDialog(std::function<void(Dialog&)> fill) {
    TForm::PushModalHook([fill = std::move(fill)](TForm& form) {
      auto* dialog = qobject_cast<Dialog*>(&form);
      ASSERT_NE(dialog, nullptr) << "another dialog opened: " << form.metaObject()->className();
      fill(*dialog);
    });
  }

  // Clicks the button and expects exactly this one message, with the dialog left open.
  void expectRefused(const TForm& dialog, QPushButton* button, const QString& message) {
    dialogs->clear();
    button->click();
    EXPECT_EQ(dialogs->texts(), QStringList{message});
    EXPECT_TRUE(dialog.isVisible());
  }

  // Each case (a Refused, or anything with its `why`, `input` and `message`) in turn on the one open dialog:
  // fill(dialog, input), a click on `button` (a name, or a function of the case giving one), then
  // expectRefused; `after(case)` checks what a refused case leaves behind.
  template <class Dialog, class Case, std::size_t N, class Fill, class Button>
  void expectEachRefused(Dialog& dialog, const Case (&cases)[N], Fill fill, Button button,
                         const std::function<void(const std::type_identity_t<Case>&)>& after = {}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      fill(dialog, c.input);
      const char* name = nullptr;
      if constexpr (std::is_invocable_v<Button, const Case&>) {
        name = button(c);
      } else {
        name = button;
      }
      expectRefused(dialog, part<QPushButton>(dialog, name), c.message);
      if (after) after(c);
    }
  }

  void expectLogsIn(const QString& email, const QString& password) {
    dialogs->clear();
    logIn(email, password);
    EXPECT_TRUE(dialogs->texts().isEmpty()) << shown();
    EXPECT_TRUE(ui().pMain->isVisible());
  }

  static bool dialogShown() { return TForm::PendingModalHooks() == 0; }

  void goOffline() { setOnline(false); }
  void goOnline() { setOnline(true); }

  // The texts of every box so far, joined for a readable failure.
  std::string shown() const { return dialogs->texts().join(QStringLiteral(" | ")).toStdString(); }

 private:
  void setOnline(bool online) {
    StopConnectionMonitor();
    QCoreApplication::processEvents();
    window->Online = online;
  }
};

class RecordedAccountFixture : public AccountFixture {
 protected:
  QString initialSettings() const override {
    return QStringLiteral("[Remote Server]\nServer IP=127.0.0.1\nServer port=%1\n\n").arg(recorder.port());
  }

  RecordingVault recorder;
};

class OpenerStandIn {
 public:
  OpenerStandIn() : previousPath_(qgetenv("PATH")) {
    QFile script(dir_.filePath(QStringLiteral("xdg-open")));
    if (!script.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the stand-in opener");
    // One line per call: the number of arguments and the first one.
    script.write(
        QStringLiteral("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '%1'\n").arg(logPath()).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", dir_.path().toUtf8() + ':' + previousPath_);
  }
  ~OpenerStandIn() { qputenv("PATH", previousPath_); }
  OpenerStandIn(const OpenerStandIn&) = delete;
  OpenerStandIn& operator=(const OpenerStandIn&) = delete;

  // "1|<target>" for each call once every opener started has ended; openers that ran side by side
  // may have written theirs in any order.
  QStringList calls() const {
    waitChildrenGone("xdg-open");
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }

 private:
  QString logPath() const { return dir_.filePath(QStringLiteral("opened.log")); }

  QTemporaryDir dir_;
  QByteArray previousPath_;
};
