// The quiet controls (see QuietControls.h). Each wraps its Qt widget's change
// signal: the wrapper forwards it as the control's own signal unless the
// control is quiet, and the quiet setters hold the flag for the duration of
// the change, also when the change throws.
#include "controls/QuietControls.h"

#include <QEvent>
#include <QTextDocument>

#include "controls/RtfReader.h"

namespace {

// Sets a quiet flag for its lifetime.
class TQuietScope {
 public:
  explicit TQuietScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TQuietScope() { flag_ = false; }
  TQuietScope(const TQuietScope&) = delete;
  TQuietScope& operator=(const TQuietScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TQuietEdit::TQuietEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, &TQuietEdit::textChangedHandler);
}

void TQuietEdit::SetTextQuietly(const QString& text) {
  const bool modified = isModified();
  TQuietScope quiet(quiet_);
  setText(text);
  setModified(modified);
}

void TQuietEdit::textChangedHandler() {
  if (quiet_) return;
  setModified(true);
  emit Change();
}

void TQuietEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange && !hasFrame()) {
    setFixedHeight(sizeHint().height() - 4);
  }
}

TQuietRichEdit::TQuietRichEdit(QWidget* parent) : QTextEdit(parent) {
  connect(this, &QTextEdit::textChanged, this, &TQuietRichEdit::textChangedHandler);
}

void TQuietRichEdit::SetTextQuietly(const QString& text) {
  const bool modified = document()->isModified();
  TQuietScope quiet(quiet_);
  setPlainText(text);
  document()->setModified(modified);
}

void TQuietRichEdit::LoadRtfQuietly(std::string_view rtf) {
  const bool modified = document()->isModified();
  TQuietScope quiet(quiet_);
  LoadRtf(*document(), rtf);
  document()->setModified(modified);
}

void TQuietRichEdit::textChangedHandler() {
  if (quiet_) return;
  document()->setModified(true);
  emit Change();
}

TQuietCheckBox::TQuietCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  connect(this, &QCheckBox::toggled, this, &TQuietCheckBox::toggledHandler);
}

void TQuietCheckBox::SetCheckedQuietly(bool checked) {
  TQuietScope quiet(quiet_);
  setChecked(checked);
}

void TQuietCheckBox::toggledHandler() {
  if (!quiet_) emit Click();
}
