// The editor's main window: the list of dictionaries, the title list, the
// formatted and the source view of the current entry, the entry commands, the
// phonetic keyboard, the menus and the status bar. The window is its controls
// (MainControls.h), their layout and placement, and slots that forward to the
// rooms that do the work: the session with the service and its current
// dictionary (Session.h), the entry views (EntryViews.h), what is shown of
// the current dictionary and entry (EntryBrowser.h), the entry commands with
// the pending updates and their window (EntryCommands.h), and the dictionary
// commands (VocabCommands.h).
//
// No handler here runs Qt's event loop while the link is busy: a request of
// another program (ShowEntry) arrives inside a link call and is served from
// the loop afterwards; the only loop inside a link call is the progress
// window's (platform/QtLinkHook.h has the rule). Before typed source is
// thrown away the person is asked.
#pragma once

#include <QMainWindow>
#include <string>

#include "client/BaseClientUnit.h"
#include "editor/EntryBrowser.h"
#include "editor/EntryCommands.h"
#include "editor/EntryViews.h"
#include "editor/MainControls.h"
#include "editor/PendingUpdates.h"
#include "editor/Session.h"
#include "editor/VocabCommands.h"

class TFRM_Main : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kPhoneticButtons = TMainControls::kPhoneticButtons;
  static constexpr int kPreviewDelay = TEntryViews::kPreviewDelay;

  // Builds the window and connects to the service started from the folder
  // of `programPath` (the editor's own path). An error of a step after the
  // controls exist is reported, and the window opens in the state reached.
  explicit TFRM_Main(const std::string& programPath, QWidget* parent = nullptr);
  ~TFRM_Main() override;

  // The controls, the rooms and the state they hold.
  const TMainControls& Controls() const { return c_; }
  TEditorSession& Session() const { return *session_; }
  TEntryViews& Views() const { return *views_; }
  TEntryBrowser& Browser() const { return *browser_; }
  TEntryCommands& Entries() const { return *entries_; }
  TVocabCommands& Vocab() const { return *vocab_; }
  TPendingUpdates& Updates() { return updates_; }
  TVocabBase* CurrentBase() const { return session_->CurrentBase(); }
  TVocabCursor* Cursor() const;

 signals:
  // After the browser has shown an entry (for those that wait for it).
  void EntryShown();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private slots:
  void sEntryMoved();
  void SpeedButtonClick(const QString& symbol);
  void miOptionsClick();
  void miContextClick();
  void miHomePageClick();
  void miAboutClick();

 private:
  void connectControls();
  void connectService(const std::string& programPath);
  void showEntryRequested(const QString& fileName, const QString& title);
  void popupRichEdit(TQuietRichEdit* view, const QPoint& at);
  void storeWindowRect();

  TMainControls c_;
  TPendingUpdates updates_;
  TEditorSession* session_ = nullptr;
  TEntryViews* views_ = nullptr;
  TEntryBrowser* browser_ = nullptr;
  TEntryCommands* entries_ = nullptr;
  TVocabCommands* vocab_ = nullptr;
  bool loading_ = true;
  bool splitter_placed_ = false;
  TQuietRichEdit* popup_view_ = nullptr;
};
