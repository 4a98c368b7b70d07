#include "platform/forms/HtmlText.h"

TTMSFMXHTMLText::TTMSFMXHTMLText(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::RichText);
  setWordWrap(true);
  // The owner decides what a link does; Qt must never open one by itself.
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(this, &QLabel::linkActivated, this, &TTMSFMXHTMLText::AnchorClick);
}

void TTMSFMXHTMLText::SetHTMLText(const QString& html) {
  setText(html);
}
