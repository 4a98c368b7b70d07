#pragma once
// Rich text with links; a click on a link reports its target, unchanged.
#include <QLabel>

class TTMSFMXHTMLText : public QLabel {
  Q_OBJECT
 public:
  explicit TTMSFMXHTMLText(QWidget* parent = nullptr);
  void SetHTMLText(const QString& html);

 signals:
  void AnchorClick(const QString& anchor);
};
