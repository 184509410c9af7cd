// The dictionary commands of the main window: "Create", "Edit" and "Delete"
// of a dictionary (the dictionary dialog, NewVocab.h), and the Service menu's
// "Compile dictionary", "Import…" and "Export…". The session does the work
// (Session.h); these commands ask the person, hold the session while a dialog
// shows the dictionary it works on, and keep the dictionary list in step.
// Which dictionary is open follows the list (EntryBrowser.h): after a create
// or a delete, BaseChosen asks for the list's choice to be opened.
#pragma once

#include <QObject>
#include <QString>

class QWidget;
class TBaseList;
class TEditorSession;
class TEntryViews;
class TPendingUpdates;

class TVocabCommands : public QObject {
  Q_OBJECT

 public:
  // `bases` is the dictionary list, `window` the parent of the dialogs.
  // REQUIRES: all of them outlive the commands.
  TVocabCommands(TEditorSession& session, const TPendingUpdates& updates, TEntryViews& views,
                 TBaseList* bases, QWidget* window);

  // "Create": a new dictionary from the dialog, listed and chosen (typed
  // source is given up first, if the person says so).
  void CreateBase();
  // "Edit": the names of the current dictionary.
  void EditBase();
  // "Delete": the current dictionary, when nothing is pending and the person
  // confirms; the list chooses its neighbour.
  void DeleteBase();

  // "Compile dictionary": a source file chosen in a file dialog.
  void Compile();
  // The compile command on a chosen source file: remembers its folder and
  // compiles it into the service's folder under the progress window.
  void CompileFile(const QString& file);
  // "Import…" (compiled as a chosen source is) and "Export…".
  void Import();
  void Export();

 signals:
  // The list's choice changed: it is to be opened.
  void BaseChosen();
  // The current dictionary's names changed.
  void NamesChanged();

 private:
  TEditorSession& session_;
  const TPendingUpdates& updates_;
  TEntryViews& views_;
  TBaseList* bases_;
  QWidget* window_;
};
