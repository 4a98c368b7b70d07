#include "platform/forms/Application.h"

#include "platform/forms/Dispatch.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QString TApplication::Title() const {
  return applicationDisplayName();
}

void TApplication::SetTitle(const QString& title) {
  setApplicationDisplayName(title);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportCurrentException();
    return false;
  }
}
