#pragma once
// A key pressed and released on a widget, as the keyboard delivers it to the focused one.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

inline void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     bool autoRepeat = false) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), autoRepeat);
  QApplication::sendEvent(target, &release);
}
