// The address label (see UrlLabel.h). A click is a left-button press and
// release both on the label, as for a button.
#include "controls/UrlLabel.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QUrl>

namespace {

// The default opener hands the address to the desktop in tolerant mode, and it does not use the
// owner widget.
void openWithDesktop(const std::string& url, QWidget* /*owner*/) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
}

// One opener serves every label in the process.
TUrlLabel::TUrlOpener urlOpener = &openWithDesktop;

}  // namespace

TUrlLabel::TUrlLabel(QWidget* parent) : QLabel(parent) {}

TUrlLabel::TUrlOpener TUrlLabel::SetUrlOpener(TUrlOpener opener) {
  const TUrlOpener previous = urlOpener;
  // A null opener puts back the desktop default.
  urlOpener = opener != nullptr ? opener : &openWithDesktop;
  return previous;
}

void TUrlLabel::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  // Only a left press arms the click; the release checks this flag.
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !pressed_) return;
  // The flag is cleared before the bounds test, so a release outside the label also disarms it.
  pressed_ = false;
  if (!rect().contains(event->position().toPoint())) return;
  emit Click();
  // The opener receives the label's parent widget as its owner.
  urlOpener(url_, parentWidget());
}

void TUrlLabel::enterEvent(QEnterEvent* event) {
  setUnderline(true);
  QLabel::enterEvent(event);
}

void TUrlLabel::leaveEvent(QEvent* event) {
  setUnderline(false);
  QLabel::leaveEvent(event);
}

void TUrlLabel::setUnderline(bool on) {
  QFont f = font();
  f.setUnderline(on);
  setFont(f);
}
