// What the main window shows: the dictionary chosen in the list is opened
// through the session, the entry of the title list's text is shown in the
// entry views, and the dictionary and entry areas follow what is open and
// shown (the name labels, the enabled controls, the entry buttons, the caret
// position in the status bar).
//
// Two private events drive it. WM_BASECHANGED opens the dictionary chosen in
// the list; WM_ENTRYCHANGED shows the entry of the title list's text. Both
// are posted (they run after the current handler) and drop a second event of
// their kind that arrives while they run. Before typed source is thrown away
// the person is asked; keeping it takes the title list back to its title.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <string>

#include "editor/MainControls.h"

class TEditorSession;
class TEntryViews;

inline constexpr QEvent::Type WM_BASECHANGED = static_cast<QEvent::Type>(QEvent::User + 101);
inline constexpr QEvent::Type WM_ENTRYCHANGED = static_cast<QEvent::Type>(QEvent::User + 102);

class TEntryBrowser : public QObject {
  Q_OBJECT

 public:
  // Follows the session's current dictionary and its rebuilds.
  // REQUIRES: the session, the views and the controls outlive the browser.
  TEntryBrowser(TEditorSession& session, TEntryViews& views, const TMainControls& controls,
                QObject* parent = nullptr);

  // Posts WM_BASECHANGED: the dictionary chosen in the list is opened.
  void QueueOpenChosen();
  // Posts WM_ENTRYCHANGED: the entry of the title list's text is shown.
  void QueueShowEntry();
  // Chooses `fileName` in the list and goes to `title` (what another
  // program's ShowEntry asks for, once the session is free). False when the
  // list has no such file or the person keeps the typed source.
  bool ShowEntry(const QString& fileName, const QString& title);

  // Shows the parsed source in the formatted view, or the source error;
  // raises when no dictionary of the editor's version is open.
  void Preview();
  // The source view was typed in: the preview waits again, and a shown
  // entry may be updated.
  void SourceChanged();
  void ShowCaretPosition();
  // The name labels show the current dictionary's names.
  void ShowNames();

 signals:
  // After WM_ENTRYCHANGED has shown an entry (for those that wait for it).
  void EntryShown();

 protected:
  bool event(QEvent* event) override;

 private:
  void baseChanged();
  void currentChanged();
  void contentChanged();
  void entryChanged();
  void showEntryOf(const std::u16string& text);
  void selectCurrentInList();

  TEditorSession& session_;
  TEntryViews& views_;
  const TMainControls& c_;
  // The title whose entry the views show (trimmed), and the text as typed.
  std::u16string shown_title_;
  std::u16string shown_text_;
  bool base_busy_ = false;
  bool entry_busy_ = false;
};
