// The progress window: see Progress.h.
#include "editor/Progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "editor/EditorStrings.h"
#include "platform/Messages.h"
#include "platform/QtLinkHook.h"

namespace {

// ShowProgress sets the gauge's range to its width, so each unit is one pixel.
constexpr int kGaugeWidth = 281;

// Shared by all the free functions below. The QPointers become null when their widget is deleted,
// so HideProgress skips windows destroyed meanwhile. `depth` counts unmatched ShowProgress calls.
struct TProgressState {
  QPointer<TFRM_Progress> window;
  int depth = 0;
  bool stopRequested = false;
  std::vector<QPointer<QWidget>> disabled;  // what ShowProgress disabled
};

TProgressState& state() {
  static TProgressState s;
  return s;
}

}  // namespace

TFRM_Progress::TFRM_Progress()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      lInfo(new QLabel(EdStr(edstr::kProgressInfo), this)),
      gProgress(new QProgressBar(this)),
      Button1(new QPushButton(EdStr(edstr::kProgressStop), this)) {
  setWindowTitle(EdStr(edstr::kProgressCaption));
  gProgress->setFixedWidth(kGaugeWidth);
  gProgress->setTextVisible(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lInfo);
  layout->addWidget(gProgress);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(Button1, &QPushButton::clicked, this, &TFRM_Progress::Button1Click);
}

// Ignoring the event keeps the window open; only the outermost HideProgress removes it.
void TFRM_Progress::closeEvent(QCloseEvent* event) {
  state().stopRequested = true;
  event->ignore();
}

void TFRM_Progress::Button1Click() { state().stopRequested = true; }

namespace {

// Lets the window repaint and a click on "Stop" arrive. Inside a link call
// only the progress window's own events run (platform/QtLinkHook.h).
void pump() {
  TFRM_Progress* form = state().window;
  // Inside a link call, only the progress window's events are allowed and socket notifiers are
  // held back. Otherwise every pending event runs.
  if (LinkDepth() > 0 && form != nullptr) {
    const TLinkGuard::TAllow allow(form);
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    return;
  }
  QCoreApplication::processEvents();
}

}  // namespace

void ShowProgress(const QString& caption) {
  TProgressState& s = state();
  s.stopRequested = false;
  // A window is made on the outermost call, or on a nested call if the window has gone. Only then
  // are the other windows disabled. Windows that were already disabled are not recorded, so
  // HideProgress leaves them disabled.
  if (s.depth++ == 0 || s.window == nullptr) {
    s.window = new TFRM_Progress;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w != s.window && w->isWindow() && w->isEnabled()) {
        w->setEnabled(false);
        s.disabled.emplace_back(w);
      }
    }
  }
  TFRM_Progress* form = s.window;
  form->setWindowTitle(caption);
  form->gProgress->setRange(0, form->gProgress->width());
  form->gProgress->setValue(0);
  // A nested call keeps the window where it is; only a hidden window is resized and centred on the
  // primary screen.
  if (!form->isVisible()) {
    form->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      form->move(screen->availableGeometry().center() - form->rect().center());
    }
    form->show();
  }
  pump();
}

void SetProgressInfo(const QString& text) {
  if (TFRM_Progress* form = state().window) form->lInfo->setText(text);
}

void SetProgress(float x) {
  if (TFRM_Progress* form = state().window) {
    // Also a NaN ends up at 0.
    const float clamped = x > 0 ? std::min(x, 1.0F) : 0.0F;
    form->gProgress->setValue(
        static_cast<int>(static_cast<float>(form->gProgress->maximum()) * clamped));
  }
  pump();
}

void HideProgress() {
  TProgressState& s = state();
  // With depth 0 the call is unpaired and does nothing. Otherwise depth drops, and only the call
  // that reaches 0 goes on.
  if (s.depth == 0 || --s.depth > 0) return;
  for (const QPointer<QWidget>& w : s.disabled) {
    if (w != nullptr) w->setEnabled(true);
  }
  s.disabled.clear();
  // Deleting the window nulls the QPointer. The stop request survives until the next ShowProgress.
  delete s.window;
}

bool StopRequested() { return state().stopRequested; }

bool PollStop() {
  pump();
  return state().stopRequested;
}

TFRM_Progress* ProgressWindow() { return state().window; }

bool ReportProgress(int32_t position, int32_t total) {
  // A total of 0 or less leaves the gauge where it is and also runs no events, since only
  // SetProgress pumps. Example: 50 of 200 gives 0.25.
  if (total > 0) SetProgress(static_cast<float>(position) / static_cast<float>(total));
  return state().stopRequested;
}
