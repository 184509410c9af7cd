// The editor's help: the user manual, an HTML page installed beside the
// programs (share/doc/scrivano/manual), shown in a help window of its own.
// Each control and window that offers help has a help context number; the
// manual marks the section for number N with the anchor "context-N", and
// help opens the manual there. One help window serves the whole process: it
// is created on first use and reused. It belongs to the window it was opened
// from: the top-level one (the main window, over any of its dialogs), or a
// modal dialog, which blocks every other window. It goes with that window and
// never keeps the program running once the main window has closed.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <array>

class QTextBrowser;
class QToolButton;

// Every help context of the editor's controls and windows: the main window's
// dictionary and entry controls (3 to 12), the updates window (17) and the
// dictionary dialog (24 to 29). The about box shares 8 with "Insert".
inline constexpr std::array<int, 17> kHelpContexts = {3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                      12, 17, 24, 25, 26, 27, 28, 29};

// The manual's anchor for a help context: "context-N".
QString HelpAnchor(int context);

// The manual's index.html: first <program folder>/../share/doc/scrivano/
// manual (installed, and the build tree, which copies the manual there),
// else the manual in the source tree. Empty when neither exists.
QString ManualPath();
// The places ManualPath looks at, in order.
QStringList ManualCandidates();

class THelpWindow : public QWidget {
  Q_OBJECT

 public:
  // The process's help window, created hidden on first use.
  static THelpWindow* Instance();

  // Shows `manual` (a path to index.html; empty: not found) at the section
  // of `context`, or at its top when the manual has no such section.
  void Open(const QString& manual, int context);

  QToolButton* bBack;
  QToolButton* bForward;
  QToolButton* bHome;
  QTextBrowser* Browser;

 private:
  THelpWindow();
  void showNotFound();
  QUrl home_;
};

// Opens the manual at the section of `context` in the help window and brings
// the window to the front; the first time it is placed over `parent`. The
// help window then belongs to `parent`'s top-level window (see above).
void ShowHelp(int context, QWidget* parent = nullptr);
