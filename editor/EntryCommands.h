// The entry commands of the main window and what follows from them: "Insert",
// "Update" and "Delete" of the title list's title collect pending updates
// (PendingUpdates.h), shown in the updates window (Updates.h), which applies
// them to the current dictionary at once or discards them. While updates
// wait, the dictionary area stays closed. When the link to the service is
// lost, the pending updates may be saved as a source file before the editor
// ends.
//
// Apply holds the session from before the progress window shows to the end
// of the rebuild: nothing closes or switches the dictionary under it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <string>

#include "editor/PendingUpdates.h"

class QWidget;
class TEditorSession;
class TEntryViews;
class TFRM_Updates;
class TTitleList;
class TBaseList;

class TEntryCommands : public QObject {
  Q_OBJECT

 public:
  // `titles` gives the command's title and the cursor on it, `bases` the name
  // of the saved source, `vocabArea` is closed while updates wait, `window`
  // owns the updates window. Follows the updates and the session's lost link.
  // REQUIRES: all of them outlive the commands.
  TEntryCommands(TEditorSession& session, TPendingUpdates& updates, TEntryViews& views,
                 TTitleList* titles, TBaseList* bases, QWidget* vocabArea, QWidget* window);

  // "Insert", "Update" or "Delete" of the title list's title: the source is
  // parsed (its error is shown in the formatted view), the title checked, and
  // the update added to the pending ones. An insert of a title that another
  // client wrote since it was shown asks whether to update it instead.
  void EntryCommand(TUpdateKind kind);
  // Parses the source view into the body form; raises EParser for source
  // errors and an Exception for a dictionary of another version.
  std::u16string ParseEntry();

  // The window of pending updates while there is one.
  TFRM_Updates* UpdatesWindow() const;
  // The handlers of the updates window: discard asks first (false when the
  // user keeps them); apply sends them to the current dictionary.
  bool DiscardUpdates();
  void ApplyUpdates();
  // Frees the updates window (the main window is going).
  void CloseUpdatesWindow();

  // Writes the pending updates as a source file into `folder`; the file's
  // path, empty when there was nothing to write.
  QString SavePendingUpdates(const QString& folder);

 signals:
  // Apply has rebuilt the dictionary and put the title list's cursor back on
  // its text: the entry is to be shown again.
  void Applied();

 private:
  bool checkTitle(const std::u16string& title);
  void insert(const std::u16string& title, const std::u16string& body);
  void addPending(const std::u16string& title, TUpdateKind kind, const std::u16string& body);
  void showUpdatesWindow();
  void updatesSettled();
  void linkBroken();

  TEditorSession& session_;
  TPendingUpdates& updates_;
  TEntryViews& views_;
  TTitleList* titles_;
  TBaseList* bases_;
  QWidget* vocab_area_;
  QWidget* owner_;
  QPointer<TFRM_Updates> window_;
  bool link_broken_ = false;
};
