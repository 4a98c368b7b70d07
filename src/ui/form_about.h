#pragma once
// The about box: product name, version, a short text with links, and the maker's logo.
#include <QString>
#include <memory>

#include "platform/forms/Forms.h"

namespace Ui {
class TformAbout;
}

class TformAbout : public TForm {
  Q_OBJECT
 public:
  // Runs FormCreate, which sets the version text.
  explicit TformAbout(QWidget* owner);
  ~TformAbout() override;

  // The components, reached by their names (ui->lblVersion, ui->TMSFMXHTMLText1, ...).
  std::unique_ptr<Ui::TformAbout> ui;

  void FormCreate();
  void Button1Click();
  void TMSFMXHTMLText1AnchorClick(const QString& AAnchor);
};
