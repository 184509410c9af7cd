// The progress window of the long operations (applying updates, compiling a
// source) and the functions those operations report through. At most one
// window exists: ShowProgress and HideProgress are paired by the callers and
// may nest; the window goes with the outermost HideProgress. While it is
// shown the other windows of the application are disabled, so "Stop" is the
// only thing the user can do.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "client/CompileCommand.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TFRM_Progress : public QWidget {
  Q_OBJECT

 public:
  TFRM_Progress();

  QLabel* lInfo;
  QProgressBar* gProgress;
  QPushButton* Button1;

 protected:
  // Closing the window from its frame asks to stop, like "Stop": the window
  // itself stays until the operation ends.
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void Button1Click();
};

// Sets the stop request back, shows the window with `caption` and the gauge
// at 0 and disables every other enabled window. Nested: the one window takes
// the new caption and starts again at 0.
void ShowProgress(const QString& caption);
void SetProgressInfo(const QString& text);
// The gauge at `x` (0 to 1) of its width; pending events are processed, so
// that the window repaints and a click on "Stop" arrives.
void SetProgress(float x);
// The outermost call enables again the windows that ShowProgress disabled
// and frees the window; an unpaired call does nothing.
void HideProgress();

// True from a "Stop" click to the next ShowProgress.
bool StopRequested();
// Lets pending events run (a click on "Stop" among them), then StopRequested.
bool PollStop();
// The window while it is shown, else null.
TFRM_Progress* ProgressWindow();

// The progress report of parsers and rebuilds (position of total): the gauge
// moves when total > 0; the answer is whether to abort.
bool ReportProgress(int32_t position, int32_t total);

// The compile command's progress in the progress window.
class TWindowProgress : public TCompileProgress {
 public:
  void Show(const std::string& caption) override { ShowProgress(QString::fromStdString(caption)); }
  void Info(const std::string& line) override { SetProgressInfo(QString::fromStdString(line)); }
  void Step(int32_t position, int32_t total, bool& abort) override {
    abort = ReportProgress(position, total);
  }
  void Hide() override { HideProgress(); }
  bool StopRequested() override { return PollStop(); }
};
