#pragma once
// A drop-down list with free text that can be made read-only: the text cannot be typed over and no
// item can be picked, by mouse, wheel or keys, while the text stays selectable.
#include <QComboBox>

class ComboEdit : public QComboBox {
  Q_OBJECT
 public:
  explicit ComboEdit(QWidget* parent = nullptr);
  bool isReadOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly);
  void showPopup() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool readOnly_ = false;
};
