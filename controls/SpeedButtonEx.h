// The button of the phonetic symbol bar: a flat tool button that takes no
// notice of its enabled state changing. The main window enables and disables
// its 44 phonetic buttons together with the source view; the buttons show
// their new state at the next repaint of the bar, not one by one at once.
#pragma once

#include <QToolButton>

class TSpeedButtonEx : public QToolButton {
  Q_OBJECT

 public:
  explicit TSpeedButtonEx(QWidget* parent = nullptr);

 protected:
  // Swallows the enabled-state notification: no repaint is scheduled and the
  // hover and pressed tracking of the button is left as it was.
  void changeEvent(QEvent* event) override;
};
