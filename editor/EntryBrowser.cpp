// What the main window shows: see EntryBrowser.h.
#include "editor/EntryBrowser.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>

#include "controls/BaseList.h"
#include "controls/QuietControls.h"
#include "controls/WordComboBox.h"
#include "dictionary/Collation.h"
#include "editor/EditorStrings.h"
#include "editor/EntryViews.h"
#include "editor/Session.h"
#include "editor/Settings.h"
#include "source/CharStream.h"

// The session's signals drive both the dictionary area and the entry area. Each rebuild of the
// current dictionary goes to contentChanged.
TEntryBrowser::TEntryBrowser(TEditorSession& session, TEntryViews& views,
                             const TMainControls& controls, QObject* parent)
    : QObject(parent), session_(session), views_(views), c_(controls) {
  connect(&session_, &TEditorSession::CurrentChanged, this, &TEntryBrowser::currentChanged);
  connect(&session_, &TEditorSession::CurrentContentChanged, this, &TEntryBrowser::contentChanged);
}

// Both private events run inside Guarded and count as handled. Any other event goes to QObject.
bool TEntryBrowser::event(QEvent* event) {
  if (event->type() == WM_BASECHANGED) {
    Guarded([this] { baseChanged(); });
    return true;
  }
  if (event->type() == WM_ENTRYCHANGED) {
    Guarded([this] { entryChanged(); });
    return true;
  }
  return QObject::event(event);
}

void TEntryBrowser::QueueOpenChosen() {
  // postEvent takes ownership of the event. It runs from the event loop after the current handler
  // returns, so a caller's own changes to the list are done by then.
  QCoreApplication::postEvent(this, new QEvent(WM_BASECHANGED));
}

void TEntryBrowser::QueueShowEntry() {
  QCoreApplication::postEvent(this, new QEvent(WM_ENTRYCHANGED));
}

// --- The dictionary ----------------------------------------------------------

void TEntryBrowser::selectCurrentInList() {
  // The list text and the open file are compared ignoring case. When they already agree, nothing
  // happens.
  const QString current = c_.cbBaseList->currentText();
  TVocabBase* base = session_.CurrentBase();
  const QString open = base != nullptr ? QString::fromStdString(base->GetFileName()) : QString();
  if (current.compare(open, Qt::CaseInsensitive) == 0) return;
  // With signals blocked, setting the list does not start another open. With no dictionary open,
  // the index -1 clears the choice; findText also gives -1 when the file is not in the list.
  const QSignalBlocker quiet(c_.cbBaseList);
  c_.cbBaseList->setCurrentIndex(
      open.isEmpty() ? -1 : c_.cbBaseList->findText(open, Qt::MatchFixedString));
}

void TEntryBrowser::baseChanged() {
  // base_busy_ drops a WM_BASECHANGED that arrives while an open is still running. Without a base
  // set, there is nothing to open.
  if (base_busy_ || session_.BaseSet() == nullptr) return;
  TScopedFlag busy(base_busy_);
  const QString chosen = c_.cbBaseList->currentIndex() >= 0 ? c_.cbBaseList->currentText() : "";
  TVocabBase* base = session_.CurrentBase();
  // Choosing the dictionary that is already open does nothing.
  if (base != nullptr &&
      QString::fromStdString(base->GetFileName()).compare(chosen, Qt::CaseInsensitive) == 0)
    return;
  // When the person keeps the typed source, Open is never called. Then, and also when Open fails,
  // the list goes back to the dictionary that is open.
  if (!MaybeDiscardSource(views_) || !session_.Open(chosen)) selectCurrentInList();
}

void TEntryBrowser::ShowNames() {
  TVocabBase* base = session_.CurrentBase();
  c_.lName->setText(base != nullptr ? OneCharsetText(base->Name) : QString());
  c_.lShortName->setText(base != nullptr ? OneCharsetText(base->ShortName) : QString());
}

void TEntryBrowser::currentChanged() {
  const bool open = session_.CurrentBase() != nullptr;
  ShowNames();
  c_.bEditBase->setEnabled(open);
  c_.bDeleteBase->setEnabled(open);
  // The entry area is usable only while a dictionary is open.
  EnableControls(c_.gbWordList, open);
  if (open) c_.cbWordList->SetFocus();
  // Forget comes before the queued show, so the entry is read again rather than taken from what
  // was shown.
  views_.Forget();
  QueueShowEntry();
}

void TEntryBrowser::contentChanged() {
  // Another client (or our own Apply) rebuilt the dictionary: the shown entry
  // is read again, and typed source is not thrown away without asking.
  TVocabCursor* cursor = c_.cbWordList->Cursor();
  // Nothing is done while the session is busy. ApplyUpdates seeks the list itself after its
  // rebuild.
  if (cursor == nullptr || session_.CurrentBase() == nullptr || session_.Busy()) return;
  if (views_.SourceTyped()) {
    if (!Ask(EdStr(edstr::kEntryChanged).arg(Wide(shown_title_)))) return;
    views_.DiscardTyping();
  }
  views_.Forget();
  // Seek puts the cursor back on the list's text in the rebuilt dictionary.
  Guarded([&] { cursor->Seek(c_.cbWordList->Text, true); });
  QueueShowEntry();
}

bool TEntryBrowser::ShowEntry(const QString& fileName, const QString& title) {
  // MatchFixedString without MatchCaseSensitive finds the file whatever its case.
  const int index = c_.cbBaseList->findText(fileName, Qt::MatchFixedString);
  if (index < 0 || !MaybeDiscardSource(views_)) return false;
  if (index != c_.cbBaseList->currentIndex()) {
    {
      const QSignalBlocker quiet(c_.cbBaseList);
      c_.cbBaseList->setCurrentIndex(index);
    }
    if (!session_.Open(c_.cbBaseList->itemText(index))) {
      selectCurrentInList();
      return false;
    }
  }
  if (TVocabCursor* cursor = c_.cbWordList->Cursor()) cursor->Seek(Wide(title), true);
  QueueShowEntry();
  return true;
}

// --- The entry ---------------------------------------------------------------

void TEntryBrowser::entryChanged() {
  // entry_busy_ drops a WM_ENTRYCHANGED that arrives while an entry is still being shown.
  if (entry_busy_) return;
  TScopedFlag busy(entry_busy_);
  if (c_.cbWordList->Cursor() == nullptr) return;
  const std::u16string text = c_.cbWordList->Text;
  if (views_.SourceTyped()) {
    // The same title: the typing goes on. Another one: the person chooses,
    // and keeping the typing takes the list back to its title.
    if (TrimBlank(text) == shown_title_) {
      emit EntryShown();
      return;
    }
    if (!MaybeDiscardSource(views_)) {
      // The list is given back the text as it was typed, not the trimmed title.
      c_.cbWordList->SetText(shown_text_, true);
      emit EntryShown();
      return;
    }
  }
  showEntryOf(text);
  emit EntryShown();
}

void TEntryBrowser::showEntryOf(const std::u16string& text) {
  TVocabCursor* cursor = c_.cbWordList->Cursor();
  const std::u16string title = TrimBlank(text);
  // The text counts as new when its trimmed form differs from the cursor's title under the case
  // weight.
  const bool isNew = CompareWeighted(cursor->Title, title, kWeightCase) != 0;
  bool found = false;
  if (isNew) {
    // Not a title of the dictionary: a new entry may be written.
    views_.ShowNew(text);
  } else if (cursor->Position != -1) {
    found = true;
    try {
      views_.ShowEntry(text, cursor->GetBody(0), Settings().FullTags);
    } catch (const ERemote& e) {
      views_.ShowMessage(QString::fromStdString(e.what()));
      ReportException(std::current_exception());
    }
  } else {
    views_.ShowMessage(QString());
  }
  shown_title_ = title;
  shown_text_ = text;
  // The entry area is enabled for non-empty new text or for an entry that was found.
  EnableControls(c_.pEntry, isNew ? !text.empty() : found);
  c_.bNewWord->setEnabled(isNew && !text.empty());
  c_.bDeleteWord->setEnabled(found);
  // Update stays disabled until the source is typed in; SourceChanged enables it.
  c_.bUpdateWord->setEnabled(false);
  ShowCaretPosition();
}

void TEntryBrowser::Preview() {
  const TVocabBase& base = session_.SourceBase();
  views_.Preview(c_.cbWordList->Text, static_cast<uint32_t>(base.TitleLocale),
                 static_cast<uint32_t>(base.BodyLocale));
}

void TEntryBrowser::SourceChanged() {
  views_.SourceChanged();
  ShowCaretPosition();
  // While New is enabled, typing belongs to a new entry, so Update stays disabled.
  c_.bUpdateWord->setEnabled(!c_.bNewWord->isEnabled());
}

void TEntryBrowser::ShowCaretPosition() {
  const QTextCursor caret = c_.reSource->textCursor();
  // The line and column are one-based. For example, block 0 at position 4 shows "  1 : 5".
  c_.StatusPanel0->setText(
      QStringLiteral("  %1 : %2").arg(caret.blockNumber() + 1).arg(caret.positionInBlock() + 1));
}
