#pragma once
// The mouse on widgets as a user's hand moves it (QTest events on the widget or its viewport): a click
// on a column header, a double click on a row of a table, a click on a link of a label.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>

// A left click in the middle of a column's header section.
inline void clickHeader(QHeaderView* header, int section) {
  const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                  header->viewport()->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// A left double click on a row of a table (counted from 0), or near the top left corner of its
// viewport when there is no such row.
inline void doubleClickRow(QTableView* table, int row) {
  const QModelIndex index = table->model()->index(row, 0);
  const QPoint at = index.isValid() ? table->visualRect(index).center() : QPoint(2, 2);
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Where each link target of a label lies, found as a hand finds it: the mouse moved across the label,
// line by line, and the first point at which the label reports that target under it. (QTest's move
// only sets the cursor, which the offscreen platform turns into no event, so the moves are sent.)
inline QMap<QString, QPoint> linkPoints(QLabel* label) {
  QMap<QString, QPoint> points;
  QPoint at;
  const QMetaObject::Connection hovered =
      QObject::connect(label, &QLabel::linkHovered, [&](const QString& link) {
        if (!link.isEmpty() && !points.contains(link)) points.insert(link, at);
      });
  constexpr int kStep = 3;
  for (at.ry() = 1; at.y() < label->height(); at.ry() += kStep) {
    for (at.rx() = 1; at.x() < label->width(); at.rx() += kStep) {
      QMouseEvent move(QEvent::MouseMove, at, label->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(label, &move);
    }
  }
  QObject::disconnect(hovered);
  return points;
}

// A left click on a link to each target that a label shows; answers the targets clicked.
inline QStringList clickEachLinkTarget(QLabel* label) {
  const QMap<QString, QPoint> points = linkPoints(label);
  for (const QPoint& at : points) QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, at);
  return points.keys();
}
