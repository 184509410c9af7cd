// The dictionary commands of the main window: see VocabCommands.h.
#include "editor/VocabCommands.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <algorithm>

#include "client/CompileCommand.h"
#include "controls/BaseList.h"
#include "controls/QuietControls.h"
#include "editor/EditorStrings.h"
#include "editor/EntryViews.h"
#include "editor/InterchangeCommands.h"
#include "editor/MainControls.h"
#include "editor/NewVocab.h"
#include "editor/PendingUpdates.h"
#include "editor/Progress.h"
#include "editor/Session.h"
#include "editor/Settings.h"

TVocabCommands::TVocabCommands(TEditorSession& session, const TPendingUpdates& updates,
                               TEntryViews& views, TBaseList* bases, QWidget* window)
    : QObject(window),
      session_(session),
      updates_(updates),
      views_(views),
      bases_(bases),
      window_(window) {}

void TVocabCommands::CreateBase() {
  // Nothing happens without a client, or when the person keeps the typed source. A cancelled
  // dialog also returns before any change.
  if (session_.Client() == nullptr || !MaybeDiscardSource(views_)) return;
  TFRM_NewVocab dialog(window_);
  if (dialog.exec() != QDialog::Accepted) return;
  const QString fileName = dialog.eFileName->text();
  session_.CreateBase(
      {fileName, dialog.eName->text(), dialog.eShortName->text(),
       dialog.mDescription->toPlainText(), TFRM_NewVocab::SelectedLocale(dialog.cbTitleLocale),
       TFRM_NewVocab::SelectedLocale(dialog.cbBodyLocale), dialog.chProtectDictionary->isChecked(),
       dialog.chCompressEntries->isChecked()});
  // The list gets the file name text exactly as it was typed. Choosing that row and emitting
  // BaseChosen leaves the opening to whoever listens.
  const int row = bases_->AddFile(fileName, -1);
  bases_->setCurrentIndex(row);
  emit BaseChosen();
}

void TVocabCommands::EditBase() {
  TVocabBase* base = session_.CurrentBase();
  if (base == nullptr) return;
  // The hold lasts until the function returns, across the modal dialog. The names are written only
  // when the dialog is accepted.
  const TEditorSession::THold hold(session_);
  TFRM_NewVocab dialog(window_);
  dialog.LoadBase(base);
  if (dialog.exec() != QDialog::Accepted) return;
  session_.SetNames(dialog.eName->text(), dialog.eShortName->text(),
                    dialog.mDescription->toPlainText());
  emit NamesChanged();
}

void TVocabCommands::DeleteBase() {
  // Deleting is refused while any update is pending, so a delete never drops updates that were not
  // applied.
  if (session_.CurrentBase() == nullptr || !updates_.Empty()) return;
  const TEditorSession::THold hold(session_);
  if (!Ask(edstr::kDeleteBase)) return;
  views_.DiscardTyping();
  // The row is read before the delete because the list is edited afterwards.
  const int row = bases_->currentIndex();
  session_.DeleteCurrent();
  // A dictionary that is still current after DeleteCurrent means the service refused. The list is
  // then left untouched.
  if (session_.CurrentBase() != nullptr) return;  // refused: the service said why
  // The blocker keeps removeItem and setCurrentIndex from sending the list's own change signals,
  // so BaseChosen is emitted once. Example: with items a, b and row 1 deleted, min(0, 1) chooses
  // row 0. Deleting the only item gives min(-1, 0) = -1, which leaves nothing chosen.
  const QSignalBlocker quiet(bases_);
  bases_->removeItem(row);
  bases_->setCurrentIndex(std::min(bases_->count() - 1, row));
  emit BaseChosen();
}

void TVocabCommands::Compile() {
  if (session_.Client() == nullptr) return;
  QFileDialog dialog(window_);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(EdStr(edstr::kSourceExtension));
  dialog.setNameFilter(EdStr(edstr::kSourceFilter));
  dialog.setDirectory(Settings().SourceDir);
  dialog.setOption(QFileDialog::ReadOnly);
  // An accepted dialog with no selected file counts as cancelled. Only the first selected file is
  // compiled.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  CompileFile(dialog.selectedFiles().front());
}

void TVocabCommands::CompileFile(const QString& file) {
  TBaseClient* client = session_.Client();
  // The checks run here and not only in the callers, because Import and the test call this
  // directly.
  if (client == nullptr || client->VocabMan == nullptr || session_.Busy()) return;
  // The folder is stored and saved before the compile starts, so it is kept whatever the compile
  // does. The trailing '/' is part of the stored value.
  Settings().SourceDir = QFileInfo(file).absolutePath() + u'/';
  SaveSettings();
  const TEditorSession::THold hold(session_);
  TWindowProgress progress;
  Guarded([&] { CompileSource(*client->VocabMan, file.toStdString(), u"", progress); });
}

void TVocabCommands::Import() {
  if (session_.Client() == nullptr || session_.Busy()) return;
  const QString source = ImportCommand(window_);
  // An empty result compiles nothing. Any other source goes through CompileFile and its checks.
  if (!source.isEmpty()) CompileFile(source);
}

void TVocabCommands::Export() {
  if (session_.CurrentBase() != nullptr) ExportCommand(window_, bases_->currentText());
}
