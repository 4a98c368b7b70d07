#include "platform/forms/ComboEdit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

ComboEdit::ComboEdit(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // The text stays as typed: no completion to an item's spelling, no new items from Return.
  setCompleter(nullptr);
  setInsertPolicy(QComboBox::NoInsert);
}

void ComboEdit::setReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  if (QLineEdit* edit = lineEdit()) edit->setReadOnly(readOnly);
}

void ComboEdit::showPopup() {
  if (!readOnly_) QComboBox::showPopup();
}

void ComboEdit::keyPressEvent(QKeyEvent* event) {
  // The list's own keys (arrows, page keys, Home/End, F4) would pick another item.
  if (readOnly_) {
    event->ignore();
    return;
  }
  QComboBox::keyPressEvent(event);
}

void ComboEdit::wheelEvent(QWheelEvent* event) {
  if (readOnly_) {
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}
