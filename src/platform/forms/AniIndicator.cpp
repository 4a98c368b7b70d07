/*
 * Draws a ring of eight dots and advances a highlighted step every 100 ms through a QTimer that
 * runs only while the widget is both enabled and visible. The enable, show and hide events each
 * recompute that condition in updateTimer, and each tick moves step_ on and repaints.
 */
#include "platform/forms/AniIndicator.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int kDots = 8;
constexpr int kStepMs = 100;
}  // namespace

TAniIndicator::TAniIndicator(QWidget* parent) : QWidget(parent) {
  setEnabled(false);
  timer_.setInterval(kStepMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kDots;
    update();
  });
}

void TAniIndicator::updateTimer() {
  if (isEnabled() && isVisible()) {
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
  }
}

void TAniIndicator::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    updateTimer();
    update();
  }
  QWidget::changeEvent(event);
}

void TAniIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateTimer();
}

void TAniIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updateTimer();
}

void TAniIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const qreal side = qMin(width(), height());
  const qreal dot = side / 7.0;
  const qreal radius = side / 2.0 - dot;
  p.translate(width() / 2.0, height() / 2.0);
  const QColor base = palette().color(QPalette::WindowText);
  for (int i = 0; i < kDots; ++i) {
    // The dot at the current step is darkest; the trail behind it fades.
    const int age = (step_ - i + kDots) % kDots;
    QColor c = base;
    // With 8 dots, age 0 is fully opaque and age 7 gets alpha 1 - 0.8*7/8 = 0.3; a disabled widget
    // draws every dot at 0.25.
    c.setAlphaF(isEnabled() ? 1.0 - 0.8 * age / kDots : 0.25);
    p.setBrush(c);
    p.save();
    p.rotate(360.0 * i / kDots);
    p.drawEllipse(QPointF(radius, 0), dot, dot);
    p.restore();
  }
}
