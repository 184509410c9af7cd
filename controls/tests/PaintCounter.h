// Counts the paint events of one widget, for the controls' tests of what a
// change repaints.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};
