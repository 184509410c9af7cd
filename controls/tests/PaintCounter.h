// Counts the paint events of one widget, for the controls' tests of what a
// change repaints.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QWidget>

class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget* w) { w->installEventFilter(this); }
  int count = 0;
  QRegion painted;  // every paint event's region, together

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++count;
      painted += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
};
