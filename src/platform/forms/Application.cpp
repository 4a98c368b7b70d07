#include "platform/forms/Application.h"

#include "platform/forms/Dispatch.h"

namespace {
QString g_title;
}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QString TApplication::Title() const {
  return ApplicationTitle();
}

// Kept apart from Qt's display name: on X11 Qt appends a display name to every window caption that
// does not already end with it, and each dialog's caption must read exactly as designed.
void TApplication::SetTitle(const QString& title) {
  SetApplicationTitle(title);
}

void SetApplicationTitle(const QString& title) {
  g_title = title;
}

QString ApplicationTitle() {
  return g_title.isEmpty() ? QCoreApplication::applicationName() : g_title;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportCurrentException();
    return false;
  }
}
