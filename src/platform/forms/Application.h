#pragma once
// The application object. Its title heads every message box. notify() is a backstop only: every
// handler runs through the dispatch guard itself (a direct call such as button->click() never passes
// through notify), so an error that arrives here was not guarded where it was raised.
#include <QApplication>
#include <QString>

class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);

  QString Title() const;
  void SetTitle(const QString& title);

  bool notify(QObject* receiver, QEvent* event) override;
};

// The title that heads every message box: the one set with SetTitle, else the application's name.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);
