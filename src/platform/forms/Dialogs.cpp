#include "platform/forms/Dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "platform/forms/Application.h"

namespace {

// The boxes read "\r\n" as the system's line break; a lone "\r" would show as an odd glyph.
QString boxText(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

QMessageBox::Icon iconFor(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return QMessageBox::Warning;
    case TMsgDlgType::mtError:
      return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
      return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
      return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

struct ButtonMap {
  TMsgDlgBtn button;
  QMessageBox::StandardButton standard;
  int result;
};
constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
};

// The answer of Escape and the close box: the button that declines, if any.
int declineResult(TMsgDlgButtons buttons) {
  if (buttons & mbCancel) return mrCancel;
  if (buttons & mbNo) return mrNo;
  return mrOk;
}

// The window a box belongs to, so that it stands centred on it with the program's icon. Right after
// another box closed, a window manager has not yet given the activation back: then the open modal
// dialog, else a visible top-level window.
QWidget* boxParent() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (w->isVisible() && (type == Qt::Window || type == Qt::Dialog)) return w;
  }
  return nullptr;
}

// A box is as wide as its text, and a window manager cuts a caption that is wider ("Cor... ira"):
// room for the caption in a bold title font, the window icon and three title buttons.
void fitCaption(QMessageBox& box) {
  QFont titleFont = box.font();
  titleFont.setBold(true);
  const QFontMetrics metrics(titleFont);
  const int width = metrics.horizontalAdvance(box.windowTitle()) + 8 * metrics.height();
  // QMessageBox sets its own fixed size from its layout's minimum: a spacer sets that minimum.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, grid->columnCount());
}

class QtDialogHost : public DialogHost {
 public:
  void showMessage(const QString& text) override { run(text, QMessageBox::NoIcon, mbOK); }
  int messageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    return run(text, iconFor(type), buttons);
  }
  void showError(const QString& text) override { run(text, QMessageBox::Critical, mbOK); }

 private:
  static int run(const QString& text, QMessageBox::Icon icon, TMsgDlgButtons buttons) {
    buttons &= mbYes | mbNo | mbOK | mbCancel;
    if (buttons == 0) buttons = mbOK;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      // No widgets can exist without the application object; say it on stderr instead.
      std::fprintf(stderr, "%s\n", qPrintable(text));
      return declineResult(buttons);
    }
    QMessageBox box(icon, ApplicationTitle(), boxText(text), QMessageBox::NoButton, boxParent());
    // Error texts may hold "<" and the like: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    QAbstractButton* decline = nullptr;
    const int declined = declineResult(buttons);
    for (const ButtonMap& map : kButtons) {
      if (!(buttons & map.button)) continue;
      QAbstractButton* button = box.addButton(map.standard);
      if (map.result == declined) decline = button;
    }
    box.setEscapeButton(decline);
    fitCaption(box);
    box.exec();
    for (const ButtonMap& map : kButtons)
      if (box.clickedButton() && box.clickedButton() == box.button(map.standard)) return map.result;
    return declined;
  }
};

DialogHost* installedHost = nullptr;

DialogHost& host() {
  static QtDialogHost real;
  return installedHost ? *installedHost : real;
}

}  // namespace

DialogHost* SetDialogHost(DialogHost* newHost) {
  DialogHost* previous = installedHost;
  installedHost = newHost;
  return previous;
}

void ShowMessage(const QString& text) {
  host().showMessage(text);
}

int MessageDlgPosHelp(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, int /*helpCtx*/,
                      int /*x*/, int /*y*/, const QString& /*helpFileName*/) {
  return host().messageDlg(text, type, buttons);
}

void ShowDefaultError(const QString& text) {
  host().showError(text);
}
