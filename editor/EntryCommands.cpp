// The entry commands and the pending updates of the main window: see
// EntryCommands.h.
#include "editor/EntryCommands.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client/ClientStrings.h"
#include "controls/BaseList.h"
#include "controls/WordComboBox.h"
#include "dictionary/Collation.h"
#include "editor/EditorStrings.h"
#include "editor/EntryViews.h"
#include "editor/MainControls.h"
#include "editor/Progress.h"
#include "editor/Session.h"
#include "editor/Settings.h"
#include "editor/Updates.h"
#include "platform/MessageBox.h"
#include "source/CharStream.h"

// The window is the QObject parent, so the commands are deleted with it.
TEntryCommands::TEntryCommands(TEditorSession& session, TPendingUpdates& updates,
                               TEntryViews& views, TTitleList* titles, TBaseList* bases,
                               QWidget* vocabArea, QWidget* window)
    : QObject(window),
      session_(session),
      updates_(updates),
      views_(views),
      titles_(titles),
      bases_(bases),
      vocab_area_(vocabArea),
      owner_(window) {
  connect(&updates_, &TPendingUpdates::Changed, this, &TEntryCommands::updatesSettled);
  connect(&session_, &TEditorSession::LinkBroken, this, &TEntryCommands::linkBroken);
}

// --- The commands ------------------------------------------------------------

std::u16string TEntryCommands::ParseEntry() {
  // Parse uses the source base's title and body locales. A parse error comes out as EParser.
  const TVocabBase& base = session_.SourceBase();
  return views_.Parse(static_cast<uint32_t>(base.TitleLocale),
                      static_cast<uint32_t>(base.BodyLocale));
}

bool TEntryCommands::checkTitle(const std::u16string& title) {
  // An empty problem means the title may be stored. This needs an open dictionary, which
  // EntryCommand checks first.
  const QString problem =
      TitleProblem(title, static_cast<uint32_t>(session_.CurrentBase()->TitleLocale));
  if (!problem.isEmpty()) Tell(problem, MB_ICONWARNING);
  return problem.isEmpty();
}

void TEntryCommands::EntryCommand(TUpdateKind kind) {
  // Nothing happens with no dictionary open or while the session is busy.
  if (session_.CurrentBase() == nullptr || session_.Busy()) return;
  std::u16string body;
  // A delete carries no body, so the source is not parsed for it.
  if (kind != ukDelete) {
    try {
      body = ParseEntry();
    } catch (const EParser& e) {
      // The parse error is marked at its row and columns, and the command stops there.
      views_.ShowParseError(e.what(), e.StartRow, e.StartCol, e.EndCol);
      return;
    }
    if (TrimBlank(body).empty()) {
      Tell(EdStr(edstr::kEmptyBody), MB_ICONWARNING);
      return;
    }
  }
  // The title is the list's text, trimmed of blanks.
  const std::u16string title = TrimBlank(titles_->Text);
  if (!checkTitle(title)) return;
  // The service's own checks of the entry, now rather than at Apply (a
  // service that cannot check leaves them to Apply, which keeps what it
  // refuses pending with the reason).
  if (kind != ukDelete && session_.CurrentBase()->CanCheckEntries()) {
    const std::string refusal = session_.CurrentBase()->CheckEntry(title, body);
    if (!refusal.empty()) {
      Tell(EdStr(edstr::kEntryRefused).arg(QString::fromStdString(refusal)), MB_ICONWARNING);
      return;
    }
  }
  // Only an insert checks the dictionary again; it may turn into an update.
  if (kind == ukInsert) {
    insert(title, body);
  } else {
    addPending(title, kind, body);
  }
}

void TEntryCommands::insert(const std::u16string& title, const std::u16string& body) {
  // Another client may have written the title since it was shown: the
  // person may update it instead.
  TUpdateKind kind = ukInsert;
  TVocabCursor* cursor = titles_->Cursor();
  cursor->Seek(title, true);
  // A title counts as existing only when the seek lands on a position and that title equals the
  // new one under the case weight.
  if (cursor->Position != -1 && CompareWeighted(cursor->Title, title, kWeightCase) == 0) {
    if (!Ask(EdStr(edstr::kTitleExists).arg(Wide(title)))) return;
    kind = ukUpdate;
  }
  addPending(title, kind, body);
}

void TEntryCommands::addPending(const std::u16string& title, TUpdateKind kind,
                                const std::u16string& body) {
  // The update is queued first. Then the source is marked saved and the window is shown.
  updates_.Add(title, kind, body);
  views_.SourceSaved();
  showUpdatesWindow();
}

// --- The updates window ------------------------------------------------------

void TEntryCommands::showUpdatesWindow() {
  // QPointer becomes null once the window is deleted, so the next update makes a new one with
  // fresh callbacks.
  if (window_.isNull()) {
    window_ = new TFRM_Updates(updates_, owner_);
    window_->OnCancel = [this](TFRM_Updates*) { DiscardUpdates(); };
    window_->OnCompile = [this](TFRM_Updates*) { Guarded([this] { ApplyUpdates(); }); };
  }
  window_->show();
}

void TEntryCommands::updatesSettled() {
  // The dictionary area stays disabled while updates are pending, so the dictionary cannot be
  // switched under them.
  EnableControls(vocab_area_, updates_.Empty());
  if (updates_.Empty() && !window_.isNull()) {
    window_->hide();
    // deleteLater is used because Changed may come while the window's own callback is still
    // running. Deleting the window at once would remove it from under that code.
    window_->deleteLater();
    window_.clear();
  }
}

TFRM_Updates* TEntryCommands::UpdatesWindow() const { return window_.data(); }

// Deleting a null pointer does nothing. QPointer clears itself when the window goes.
void TEntryCommands::CloseUpdatesWindow() { delete window_.data(); }

bool TEntryCommands::DiscardUpdates() {
  if (session_.Busy()) return false;
  // With nothing pending, the window is only settled, and the result is true.
  if (updates_.Empty()) {
    updatesSettled();
    return true;
  }
  if (!Ask(edstr::kCancelChanges)) return false;
  updates_.Clear();
  return true;
}

void TEntryCommands::ApplyUpdates() {
  if (updates_.Empty() || session_.CurrentBase() == nullptr || session_.Busy()) return;
  // The list's text is kept so that the list can seek back to it after the rebuild.
  const std::u16string text = titles_->Text;
  // Held from before the progress window shows: nothing closes or switches
  // under the rebuild.
  const TEditorSession::THold hold(session_);
  int refused = 0;
  {
    ShowProgress(EdStr(edstr::kUpdatingDictionary));
    // Hide's destructor hides the progress window even when Apply throws. The hold is declared
    // earlier, so it ends only after the progress window is gone.
    struct Hide {
      ~Hide() { HideProgress(); }
    } hide;
    SetProgressInfo(EdStr(edstr::kCompilingDictionary));
    refused = session_.Apply(
        [](int32_t position, int32_t total) { return ReportProgress(position, total); });
  }
  // Refused updates stay pending; only their count is told.
  if (refused > 0) Tell(EdStr(edstr::kSomeRefused).arg(refused), MB_ICONWARNING);
  views_.Forget();
  if (TVocabCursor* cursor = titles_->Cursor()) cursor->Seek(text, true);
  // Applied is emitted only when Apply returns normally.
  emit Applied();
}

// --- The lost link -----------------------------------------------------------

QString TEntryCommands::SavePendingUpdates(const QString& folder) {
  // With no dictionary open, the header keeps its default values.
  TPendingUpdates::TSourceHeader header;
  if (TVocabBase* base = session_.CurrentBase()) {
    header = {{},
              base->Name,
              base->ShortName,
              base->Description,
              static_cast<uint32_t>(base->TitleLocale),
              static_cast<uint32_t>(base->BodyLocale)};
  }
  std::vector<std::u16string> skipped;
  // The file is named after the list's file without its last extension: "en.ru.dic" gives "en.ru".
  const QString path = updates_.SaveAsSource(
      folder, QFileInfo(bases_->currentText()).completeBaseName(), header, skipped);
  if (!skipped.empty()) {
    QStringList titles;
    for (const std::u16string& t : skipped) titles << Wide(t);
    Tell(EdStr(edstr::kUpdatesSkipped).arg(titles.join(QStringLiteral(", "))), MB_ICONWARNING);
  }
  return path;
}

void TEntryCommands::linkBroken() {
  // The link is handled once. Any later LinkBroken is ignored.
  if (link_broken_) return;
  link_broken_ = true;
  // The preview timer is stopped so that no preview runs against the lost link.
  views_.PreviewTimer().stop();
  // The person may keep what waits to be applied.
  if (!updates_.Empty() &&
      MessageBox(0, EdStr(edstr::kSaveUpdates).arg(updates_.Count()).toStdString(),
                 edstr::kSaveUpdatesCaption, MB_YESNO | MB_ICONWARNING) == IDYES) {
    QString folder = Settings().SourceDir;
    // An empty setting, or one that is not a folder, falls back to the home folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    Guarded([&] {
      const QString path = SavePendingUpdates(folder);
      // An empty path means nothing was saved, so nothing is told.
      if (!path.isEmpty()) Tell(EdStr(edstr::kUpdatesSaved).arg(path), MB_ICONINFORMATION);
    });
  }
  // Whether the service ended or gave this editor up for not answering.
  const TBaseClient* client = session_.Client();
  // The client's own text says how the link was lost. Without a client, the generic text is used.
  MessageBox(0, client != nullptr ? client->LinkLostText() : client_strings::kLinkBroken,
             edstr::kProductName, MB_OK | MB_ICONERROR);
  // std::_Exit skips destructors and atexit handlers, so settings are saved and stdio is flushed
  // first. The process ends with code 1.
  SaveSettings();
  std::fflush(nullptr);
  std::_Exit(1);
}
