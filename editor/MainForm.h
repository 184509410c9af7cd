// The editor's main window: the list of dictionaries, the title list, the
// formatted and the source view of the current entry, the entry commands, the
// phonetic keyboard, the menus and the status bar. The window is its controls
// (MainControls.h) and slots that forward to the rooms that do the work: the
// session with the service and its current dictionary (Session.h), the entry
// views (EntryViews.h), the pending updates (PendingUpdates.h) and their
// window (Updates.h).
//
// Two private events drive it. WM_BASECHANGED opens the dictionary chosen in
// the list; WM_ENTRYCHANGED shows the entry of the title list's text. Both
// are posted (they run after the current handler) and drop a second event of
// their kind that arrives while they run. No handler here runs Qt's event
// loop while the link is busy: a request of another program (ShowEntry)
// arrives inside a link call and is served from the loop afterwards; the
// only loop inside a link call is the progress window's (platform/
// QtLinkHook.h has the rule). Before typed source is thrown away the person
// is asked.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <exception>
#include <memory>
#include <string>

#include "client/BaseClientUnit.h"
#include "editor/EntryViews.h"
#include "editor/MainControls.h"
#include "editor/PendingUpdates.h"
#include "editor/Session.h"

class TFRM_Updates;

// The private events of the main window.
inline constexpr QEvent::Type WM_BASECHANGED = static_cast<QEvent::Type>(QEvent::User + 101);
inline constexpr QEvent::Type WM_ENTRYCHANGED = static_cast<QEvent::Type>(QEvent::User + 102);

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
  TPendingUpdates& Updates() { return updates_; }
  // The window of pending updates while there is one.
  TFRM_Updates* UpdatesWindow() const;
  TVocabBase* CurrentBase() const;
  TVocabCursor* Cursor() const;

  // The entry commands (insert, update, delete of the title list's title).
  void EntryCommand(TUpdateKind kind);
  // Parses the source view into the body form; raises EParser for source
  // errors and an Exception for a dictionary of another version.
  std::u16string ParseEntry();
  // Shows the parsed source in the formatted view, or the source error.
  void Preview();
  // The handlers of the updates window: discard asks first (false when the
  // user keeps them); apply sends them to the current dictionary.
  bool DiscardUpdates();
  void ApplyUpdates();
  // The compile command on a chosen source file: remembers its folder and
  // compiles it into the service's folder under the progress window.
  void CompileFile(const QString& file);
  // Chooses `fileName` in the list and goes to `title` (what another
  // program's ShowEntry asks for, once the session is free).
  void ShowEntry(const QString& fileName, const QString& title);
  // Writes the pending updates as a source file into `folder`; the file's
  // path, empty when there was nothing to write.
  QString SavePendingUpdates(const QString& folder);

 signals:
  // After WM_ENTRYCHANGED has shown an entry (for those that wait for it).
  void EntryShown();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private slots:
  void cbBaseListIndexChange();
  void cbWordListChange();
  void bNewBaseClick();
  void bEditBaseClick();
  void bDeleteBaseClick();
  void reSourceChange();
  void sEntryMoved();
  void SpeedButtonClick(const QString& symbol);
  void miCompileClick();
  void miOptionsClick();
  void miContextClick();
  void miHomePageClick();
  void miAboutClick();

 private:
  void connectControls();
  void connectService(const std::string& programPath);
  void baseChanged();
  void currentChanged();
  void contentChanged();
  void entryChanged();
  void showEntryOf(const std::u16string& text);
  void selectCurrentInList();
  bool maybeDiscardSource(const char* question);
  bool checkTitle(const std::u16string& title);
  void showUpdatesWindow();
  void updatesSettled();
  void linkBroken();
  void showCaretPosition();
  void storeWindowRect();
  void popupRichEdit(TQuietRichEdit* view, const QPoint& at);

  TMainControls c_;
  TPendingUpdates updates_;
  TEditorSession* session_ = nullptr;
  TEntryViews* views_ = nullptr;
  QPointer<TFRM_Updates> updates_window_;
  // The title whose entry the views show (trimmed), and the text as typed.
  std::u16string shown_title_;
  std::u16string shown_text_;
  bool loading_ = true;
  bool splitter_placed_ = false;
  bool base_busy_ = false;
  bool entry_busy_ = false;
  bool link_broken_ = false;
  TQuietRichEdit* popup_view_ = nullptr;
};
