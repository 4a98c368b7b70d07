#pragma once
// Activity indicator of the status bar: a ring of dots that spins while the widget is enabled and shown,
// and stands still while it is disabled (it is created disabled).
#include <QTimer>
#include <QWidget>

class TAniIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit TAniIndicator(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {20, 20}; }
  bool Spinning() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateTimer();

  QTimer timer_;
  int step_ = 0;
};
