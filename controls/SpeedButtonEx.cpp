// The phonetic speed button (see SpeedButtonEx.h).
#include "controls/SpeedButtonEx.h"

#include <QEvent>

TSpeedButtonEx::TSpeedButtonEx(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  // Like every speed button it never takes the focus from the source view.
  setFocusPolicy(Qt::NoFocus);
}

void TSpeedButtonEx::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    event->accept();
    return;
  }
  QToolButton::changeEvent(event);
}
