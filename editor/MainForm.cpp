// The editor's main window: see MainForm.h.
#include "editor/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QTextCursor>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "client/ClientStrings.h"
#include "client/CompileCommand.h"
#include "controls/BaseList.h"
#include "controls/PhoneticKeyboard.h"
#include "controls/QuietControls.h"
#include "controls/WordComboBox.h"
#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "editor/About.h"
#include "editor/EditorStrings.h"
#include "editor/HelpWindow.h"
#include "editor/InterchangeCommands.h"
#include "editor/NewVocab.h"
#include "editor/Options.h"
#include "editor/Progress.h"
#include "editor/Session.h"
#include "editor/Settings.h"
#include "editor/Updates.h"
#include "editor/VersionInfo.h"
#include "platform/MessageBox.h"
#include "source/CharStream.h"

namespace {

// The designed size of the main window.
constexpr int kDesignedWidth = 620;
constexpr int kDesignedHeight = 560;

bool Ask(const char* question) {
  return MessageBox(0, question, edstr::kConfirmation, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool Ask(const QString& question) { return Ask(question.toUtf8().constData()); }

void Tell(const QString& text, unsigned icon = MB_ICONINFORMATION) {
  MessageBox(0, text.toStdString(), edstr::kProductName, MB_OK | icon);
}

}  // namespace

TFRM_Main::TFRM_Main(const std::string& programPath, QWidget* parent) : QMainWindow(parent) {
  BuildMainControls(*this, c_);
  views_ = new TEntryViews(c_.reEntry, c_.reSource, c_.lTitle, c_.lBody, this);
  session_ = new TEditorSession(updates_, this);
  connectControls();
  new TDialogHelp(this);

  setWindowTitle(MainWindowCaption(VersionInfo()));
  // The stored rectangle, coordinates of 0 taking the designed values.
  const QRect desktop = QGuiApplication::primaryScreen() != nullptr
                            ? QGuiApplication::primaryScreen()->availableGeometry()
                            : QRect(0, 0, 1024, 768);
  const QRect designed(desktop.left() + (desktop.width() - kDesignedWidth) / 2,
                       desktop.top() + (desktop.height() - kDesignedHeight) / 2, kDesignedWidth,
                       kDesignedHeight);
  setGeometry(PlaceWindow(Settings().MainRect, designed, *this));
  Guarded([&] { connectService(programPath); });
  loading_ = false;
}

void TFRM_Main::connectService(const std::string& programPath) {
  session_->Connect(programPath);
  c_.cbBaseList->FillFromSet(session_->BaseSet());
  c_.cbWordList->Attach(session_->BaseSet());
  if (c_.cbBaseList->currentIndex() >= 0) cbBaseListIndexChange();
}

TFRM_Main::~TFRM_Main() {
  // What the rooms signal while the widgets go (a focus lost on the way out)
  // no longer reaches a window that is half gone.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
  disconnect(&updates_, nullptr, this, nullptr);
  views_->PreviewTimer().stop();
  delete updates_window_.data();
  // The service may be gone already; what it would say changes nothing now.
  try {
    c_.cbWordList->Detach();
  } catch (const std::exception&) {
  }
  c_.cbBaseList->Clear();
  session_->Release();
}

TVocabBase* TFRM_Main::CurrentBase() const { return session_->CurrentBase(); }

TFRM_Updates* TFRM_Main::UpdatesWindow() const { return updates_window_.data(); }

TVocabCursor* TFRM_Main::Cursor() const { return c_.cbWordList->Cursor(); }

void TFRM_Main::connectControls() {
  connect(c_.cbBaseList, &TBaseList::IndexChange, this, &TFRM_Main::cbBaseListIndexChange);
  connect(c_.cbWordList, &TTitleList::OnChange, this, &TFRM_Main::cbWordListChange);
  connect(c_.cbWordList, &TTitleList::OnSelect, this, &TFRM_Main::cbWordListChange);
  const auto guarded = [this](QPushButton* button, auto handler) {
    connect(button, &QPushButton::clicked, this, [handler] { Guarded([&] { handler(); }); });
  };
  guarded(c_.bNewBase, [this] { bNewBaseClick(); });
  guarded(c_.bEditBase, [this] { bEditBaseClick(); });
  guarded(c_.bDeleteBase, [this] { bDeleteBaseClick(); });
  guarded(c_.bNewWord, [this] { EntryCommand(ukInsert); });
  guarded(c_.bUpdateWord, [this] { EntryCommand(ukUpdate); });
  guarded(c_.bDeleteWord, [this] { EntryCommand(ukDelete); });
  connect(c_.reSource, &TQuietRichEdit::Change, this, &TFRM_Main::reSourceChange);
  connect(c_.reSource, &QTextEdit::cursorPositionChanged, this, &TFRM_Main::showCaretPosition);
  connect(c_.sEntry, &QSplitter::splitterMoved, this, &TFRM_Main::sEntryMoved);
  connect(views_, &TEntryViews::PreviewDue, this, [this] { Guarded([this] { Preview(); }); });
  connect(views_, &TEntryViews::CaretMayHaveMoved, this, &TFRM_Main::showCaretPosition,
          Qt::QueuedConnection);
  connect(views_, &TEntryViews::SourceFocus, c_.pPhoneticButtons,
          &TPhoneticKeyboard::SetButtonsEnabled);
  for (TQuietRichEdit* view : {c_.reEntry, c_.reSource}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { popupRichEdit(view, at); });
  }
  connect(c_.pPhoneticButtons, &TPhoneticKeyboard::SymbolClicked, this,
          &TFRM_Main::SpeedButtonClick);
  c_.cbWordList->SetErrorHandler(ReportException);
  connect(c_.miCompile, &QAction::triggered, this, &TFRM_Main::miCompileClick);
  connect(c_.miImport, &QAction::triggered, this, [this] {
    if (session_->Client() == nullptr || session_->Busy()) return;
    const QString source = ImportCommand(this);
    if (!source.isEmpty()) CompileFile(source);
  });
  connect(c_.miExport, &QAction::triggered, this, [this] {
    if (CurrentBase() != nullptr) ExportCommand(this, c_.cbBaseList->currentText());
  });
  connect(c_.miOptions, &QAction::triggered, this, &TFRM_Main::miOptionsClick);
  connect(c_.miContext, &QAction::triggered, this, &TFRM_Main::miContextClick);
  connect(c_.miHomePage, &QAction::triggered, this, &TFRM_Main::miHomePageClick);
  connect(c_.miAbout, &QAction::triggered, this, &TFRM_Main::miAboutClick);
  connect(c_.miCut, &QAction::triggered, this, [this] { popup_view_->cut(); });
  connect(c_.miCopy, &QAction::triggered, this, [this] { popup_view_->copy(); });
  connect(c_.miPaste, &QAction::triggered, this, [this] { popup_view_->paste(); });
  connect(c_.miDelete, &QAction::triggered, this,
          [this] { popup_view_->textCursor().removeSelectedText(); });
  connect(c_.miSelectAll, &QAction::triggered, this, [this] { popup_view_->selectAll(); });

  connect(session_, &TEditorSession::CurrentChanged, this, &TFRM_Main::currentChanged);
  connect(session_, &TEditorSession::CurrentContentChanged, this, &TFRM_Main::contentChanged);
  connect(session_, &TEditorSession::ShowEntryRequested, this,
          [this](const QString& file, const QString& title) {
            Guarded([&] { ShowEntry(file, title); });
          });
  connect(session_, &TEditorSession::LinkBroken, this, &TFRM_Main::linkBroken);
  connect(&updates_, &TPendingUpdates::Changed, this, &TFRM_Main::updatesSettled);
}

// --- The private events ----------------------------------------------------

bool TFRM_Main::event(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == WM_BASECHANGED) {
    Guarded([this] { baseChanged(); });
    return true;
  }
  if (type == WM_ENTRYCHANGED) {
    Guarded([this] { entryChanged(); });
    return true;
  }
  if (type == QEvent::StatusTip) {
    c_.StatusPanel1->setText(QStringLiteral(" ") + static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TFRM_Main::cbBaseListIndexChange() {
  QCoreApplication::postEvent(this, new QEvent(WM_BASECHANGED));
}

void TFRM_Main::cbWordListChange() {
  QCoreApplication::postEvent(this, new QEvent(WM_ENTRYCHANGED));
}

void TFRM_Main::selectCurrentInList() {
  const QString current = c_.cbBaseList->currentText();
  TVocabBase* base = CurrentBase();
  const QString open = base != nullptr ? QString::fromStdString(base->GetFileName()) : QString();
  if (current.compare(open, Qt::CaseInsensitive) == 0) return;
  const QSignalBlocker quiet(c_.cbBaseList);
  c_.cbBaseList->setCurrentIndex(
      open.isEmpty() ? -1 : c_.cbBaseList->findText(open, Qt::MatchFixedString));
}

void TFRM_Main::baseChanged() {
  if (base_busy_ || session_->BaseSet() == nullptr) return;
  TScopedFlag busy(base_busy_);
  const QString chosen = c_.cbBaseList->currentIndex() >= 0 ? c_.cbBaseList->currentText() : "";
  TVocabBase* base = CurrentBase();
  if (base != nullptr &&
      QString::fromStdString(base->GetFileName()).compare(chosen, Qt::CaseInsensitive) == 0)
    return;
  if (!maybeDiscardSource(edstr::kDiscardSource) || !session_->Open(chosen)) selectCurrentInList();
}

void TFRM_Main::currentChanged() {
  TVocabBase* base = CurrentBase();
  const bool open = base != nullptr;
  c_.lName->setText(open ? OneCharsetText(base->Name) : QString());
  c_.lShortName->setText(open ? OneCharsetText(base->ShortName) : QString());
  c_.bEditBase->setEnabled(open);
  c_.bDeleteBase->setEnabled(open);
  EnableControls(c_.gbWordList, open);
  if (open) c_.cbWordList->SetFocus();
  views_->Forget();
  QCoreApplication::postEvent(this, new QEvent(WM_ENTRYCHANGED));
}

void TFRM_Main::contentChanged() {
  // Another client (or our own Apply) rebuilt the dictionary: the shown entry
  // is read again, and typed source is not thrown away without asking.
  TVocabCursor* cursor = Cursor();
  if (cursor == nullptr || CurrentBase() == nullptr || session_->Busy()) return;
  if (views_->SourceTyped()) {
    if (!Ask(EdStr(edstr::kEntryChanged).arg(Wide(shown_title_)))) return;
    views_->DiscardTyping();
  }
  views_->Forget();
  Guarded([&] { cursor->Seek(c_.cbWordList->Text, true); });
  QCoreApplication::postEvent(this, new QEvent(WM_ENTRYCHANGED));
}

bool TFRM_Main::maybeDiscardSource(const char* question) {
  if (!views_->SourceTyped()) return true;
  if (!Ask(question)) return false;
  views_->DiscardTyping();
  return true;
}

void TFRM_Main::entryChanged() {
  if (entry_busy_) return;
  TScopedFlag busy(entry_busy_);
  if (Cursor() == nullptr) return;
  const std::u16string text = c_.cbWordList->Text;
  if (views_->SourceTyped()) {
    // The same title: the typing goes on. Another one: the person chooses,
    // and keeping the typing takes the list back to its title.
    if (TrimBlank(text) == shown_title_) {
      emit EntryShown();
      return;
    }
    if (!maybeDiscardSource(edstr::kDiscardSource)) {
      c_.cbWordList->SetText(shown_text_, true);
      emit EntryShown();
      return;
    }
  }
  showEntryOf(text);
  emit EntryShown();
}

void TFRM_Main::showEntryOf(const std::u16string& text) {
  TVocabCursor* cursor = Cursor();
  const std::u16string title = TrimBlank(text);
  bool isNew = CompareWeighted(cursor->Title, title, kWeightCase) != 0;
  bool found = false;
  if (isNew) {
    // Not a title of the dictionary: a new entry may be written.
    views_->ShowNew(text);
  } else if (cursor->Position != -1) {
    found = true;
    try {
      views_->ShowEntry(text, cursor->GetBody(0), Settings().FullTags);
    } catch (const ERemote& e) {
      views_->ShowMessage(QString::fromStdString(e.what()));
      ReportException(std::current_exception());
    }
  } else {
    views_->ShowMessage(QString());
  }
  shown_title_ = title;
  shown_text_ = text;
  EnableControls(c_.pEntry, isNew ? !text.empty() : found);
  c_.bNewWord->setEnabled(isNew && !text.empty());
  c_.bDeleteWord->setEnabled(found);
  c_.bUpdateWord->setEnabled(false);
  showCaretPosition();
}

// --- The entry views -------------------------------------------------------

std::u16string TFRM_Main::ParseEntry() {
  TVocabBase* base = CurrentBase();
  if (base == nullptr) throw Exception(edstr::kNoDictionary);
  if (base->Version != 3) throw Exception(edstr::kUnknownVersion);
  return views_->Parse(static_cast<uint32_t>(base->TitleLocale),
                       static_cast<uint32_t>(base->BodyLocale));
}

void TFRM_Main::Preview() {
  TVocabBase* base = CurrentBase();
  if (base == nullptr) throw Exception(edstr::kNoDictionary);
  if (base->Version != 3) throw Exception(edstr::kUnknownVersion);
  views_->Preview(c_.cbWordList->Text, static_cast<uint32_t>(base->TitleLocale),
                  static_cast<uint32_t>(base->BodyLocale));
}

void TFRM_Main::reSourceChange() {
  views_->SourceChanged();
  showCaretPosition();
  c_.bUpdateWord->setEnabled(!c_.bNewWord->isEnabled());
}

void TFRM_Main::showCaretPosition() {
  const QTextCursor caret = c_.reSource->textCursor();
  c_.StatusPanel0->setText(
      QStringLiteral("  %1 : %2").arg(caret.blockNumber() + 1).arg(caret.positionInBlock() + 1));
}

void TFRM_Main::SpeedButtonClick(const QString& symbol) {
  QTextCursor cursor = c_.reSource->textCursor();
  const qreal size = c_.reSource->font().pointSizeF();
  QTextCharFormat format;
  format.setFontFamilies({c_.pPhoneticButtons->font().family()});
  format.setFontPointSize(size > 0 ? size + 2 : 11);
  cursor.insertText(symbol, format);
  QTextCharFormat own;
  own.setFontFamilies({c_.reSource->font().family()});
  if (size > 0) own.setFontPointSize(size);
  c_.reSource->setTextCursor(cursor);
  c_.reSource->setCurrentCharFormat(own);
}

void TFRM_Main::popupRichEdit(TQuietRichEdit* view, const QPoint& at) {
  popup_view_ = view;
  const bool source = view == c_.reSource;
  c_.miCut->setEnabled(source);
  c_.miPaste->setEnabled(source);
  c_.miDelete->setEnabled(source);
  c_.pmRichEdit->exec(view->viewport()->mapToGlobal(at));
}

// --- Dictionary commands ---------------------------------------------------

void TFRM_Main::bNewBaseClick() {
  if (session_->Client() == nullptr || !maybeDiscardSource(edstr::kDiscardSource)) return;
  TFRM_NewVocab dialog(this);
  if (dialog.exec() != QDialog::Accepted) return;
  const QString fileName = dialog.eFileName->text();
  session_->CreateBase(
      {fileName, dialog.eName->text(), dialog.eShortName->text(),
       dialog.mDescription->toPlainText(), TFRM_NewVocab::SelectedLocale(dialog.cbTitleLocale),
       TFRM_NewVocab::SelectedLocale(dialog.cbBodyLocale), dialog.chProtectDictionary->isChecked(),
       dialog.chCompressEntries->isChecked()});
  const int row = c_.cbBaseList->AddFile(fileName, -1);
  c_.cbBaseList->setCurrentIndex(row);
  cbBaseListIndexChange();
}

void TFRM_Main::bEditBaseClick() {
  TVocabBase* base = CurrentBase();
  if (base == nullptr) return;
  const TEditorSession::THold hold(*session_);
  TFRM_NewVocab dialog(this);
  dialog.LoadBase(base);
  if (dialog.exec() != QDialog::Accepted) return;
  session_->SetNames(dialog.eName->text(), dialog.eShortName->text(),
                     dialog.mDescription->toPlainText());
  c_.lName->setText(OneCharsetText(base->Name));
  c_.lShortName->setText(OneCharsetText(base->ShortName));
}

void TFRM_Main::bDeleteBaseClick() {
  if (CurrentBase() == nullptr || !updates_.Empty()) return;
  const TEditorSession::THold hold(*session_);
  if (!Ask(edstr::kDeleteBase)) return;
  views_->DiscardTyping();
  const int row = c_.cbBaseList->currentIndex();
  session_->DeleteCurrent();
  if (CurrentBase() != nullptr) return;  // refused: the service said why
  const QSignalBlocker quiet(c_.cbBaseList);
  c_.cbBaseList->removeItem(row);
  c_.cbBaseList->setCurrentIndex(std::min(c_.cbBaseList->count() - 1, row));
  cbBaseListIndexChange();
}

// --- Entry commands and pending updates ------------------------------------

bool TFRM_Main::checkTitle(const std::u16string& title) {
  const QString problem = TitleProblem(title, static_cast<uint32_t>(CurrentBase()->TitleLocale));
  if (!problem.isEmpty()) Tell(problem, MB_ICONWARNING);
  return problem.isEmpty();
}

void TFRM_Main::EntryCommand(TUpdateKind kind) {
  if (CurrentBase() == nullptr || session_->Busy()) return;
  std::u16string body;
  if (kind != ukDelete) {
    try {
      body = ParseEntry();
    } catch (const EParser& e) {
      views_->ShowParseError(e.what(), e.StartRow, e.StartCol, e.EndCol);
      return;
    }
  }
  if (kind != ukDelete && TrimBlank(body).empty()) {
    Tell(EdStr(edstr::kEmptyBody), MB_ICONWARNING);
    return;
  }
  const std::u16string title = TrimBlank(c_.cbWordList->Text);
  if (!checkTitle(title)) return;
  if (kind == ukInsert) {
    // Another client may have written the title since it was shown.
    TVocabCursor* cursor = Cursor();
    cursor->Seek(title, true);
    if (cursor->Position != -1 && CompareWeighted(cursor->Title, title, kWeightCase) == 0) {
      if (!Ask(EdStr(edstr::kTitleExists).arg(Wide(title)))) return;
      kind = ukUpdate;
    }
  }
  updates_.Add(title, kind, body);
  views_->SourceSaved();
  showUpdatesWindow();
}

void TFRM_Main::showUpdatesWindow() {
  if (updates_window_.isNull()) {
    updates_window_ = new TFRM_Updates(updates_, this);
    updates_window_->OnCancel = [this](TFRM_Updates*) { DiscardUpdates(); };
    updates_window_->OnCompile = [this](TFRM_Updates*) { Guarded([this] { ApplyUpdates(); }); };
  }
  updates_window_->show();
}

void TFRM_Main::updatesSettled() {
  EnableControls(c_.pVocabList, updates_.Empty());
  if (updates_.Empty() && !updates_window_.isNull()) {
    updates_window_->hide();
    updates_window_->deleteLater();
    updates_window_.clear();
  }
}

bool TFRM_Main::DiscardUpdates() {
  if (session_->Busy()) return false;
  if (updates_.Empty()) {
    updatesSettled();
    return true;
  }
  if (!Ask(edstr::kCancelChanges)) return false;
  updates_.Clear();
  return true;
}

void TFRM_Main::ApplyUpdates() {
  if (updates_.Empty() || CurrentBase() == nullptr || session_->Busy()) return;
  const std::u16string text = c_.cbWordList->Text;
  // Held from before the progress window shows: nothing closes or switches
  // under the rebuild.
  const TEditorSession::THold hold(*session_);
  int refused = 0;
  {
    ShowProgress(EdStr(edstr::kUpdatingDictionary));
    struct Hide {
      ~Hide() { HideProgress(); }
    } hide;
    SetProgressInfo(EdStr(edstr::kCompilingDictionary));
    refused = session_->Apply(
        [](int32_t position, int32_t total) { return ReportProgress(position, total); });
  }
  if (refused > 0) Tell(EdStr(edstr::kSomeRefused).arg(refused), MB_ICONWARNING);
  views_->Forget();
  if (TVocabCursor* cursor = Cursor()) cursor->Seek(text, true);
  QCoreApplication::postEvent(this, new QEvent(WM_ENTRYCHANGED));
}

// --- The callback object's request and the lost link -----------------------

void TFRM_Main::ShowEntry(const QString& fileName, const QString& title) {
  const int index = c_.cbBaseList->findText(fileName, Qt::MatchFixedString);
  if (index < 0 || !maybeDiscardSource(edstr::kDiscardSource)) return;
  if (index != c_.cbBaseList->currentIndex()) {
    {
      const QSignalBlocker quiet(c_.cbBaseList);
      c_.cbBaseList->setCurrentIndex(index);
    }
    if (!session_->Open(c_.cbBaseList->itemText(index))) {
      selectCurrentInList();
      return;
    }
  }
  if (TVocabCursor* cursor = Cursor()) cursor->Seek(Wide(title), true);
  QCoreApplication::postEvent(this, new QEvent(WM_ENTRYCHANGED));
  raise();
  activateWindow();
}

QString TFRM_Main::SavePendingUpdates(const QString& folder) {
  TPendingUpdates::TSourceHeader header;
  if (TVocabBase* base = CurrentBase()) {
    header = {{},
              base->Name,
              base->ShortName,
              base->Description,
              static_cast<uint32_t>(base->TitleLocale),
              static_cast<uint32_t>(base->BodyLocale)};
  }
  std::vector<std::u16string> skipped;
  const QString path = updates_.SaveAsSource(
      folder, QFileInfo(c_.cbBaseList->currentText()).completeBaseName(), header, skipped);
  if (!skipped.empty()) {
    QStringList titles;
    for (const std::u16string& t : skipped) titles << Wide(t);
    Tell(EdStr(edstr::kUpdatesSkipped).arg(titles.join(QStringLiteral(", "))), MB_ICONWARNING);
  }
  return path;
}

void TFRM_Main::linkBroken() {
  if (link_broken_) return;
  link_broken_ = true;
  views_->PreviewTimer().stop();
  // The person may keep what waits to be applied.
  if (!updates_.Empty() &&
      MessageBox(0, EdStr(edstr::kSaveUpdates).arg(updates_.Count()).toStdString(),
                 edstr::kSaveUpdatesCaption, MB_YESNO | MB_ICONWARNING) == IDYES) {
    QString folder = Settings().SourceDir;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    Guarded([&] {
      const QString path = SavePendingUpdates(folder);
      if (!path.isEmpty()) Tell(EdStr(edstr::kUpdatesSaved).arg(path));
    });
  }
  MessageBox(0, client_strings::kLinkBroken, edstr::kProductName, MB_OK | MB_ICONERROR);
  SaveSettings();
  std::fflush(nullptr);
  std::_Exit(1);
}

// --- The window ------------------------------------------------------------

void TFRM_Main::closeEvent(QCloseEvent* event) {
  // Nothing closes under a running command; pending updates and typed
  // source are given up only when the person says so.
  if (session_->Busy() || (!updates_.Empty() && !DiscardUpdates()) ||
      !maybeDiscardSource(edstr::kDiscardSource)) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TFRM_Main::storeWindowRect() {
  if (!loading_) StoreWindowRect(*this, Settings().MainRect);
}

void TFRM_Main::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  storeWindowRect();
}

void TFRM_Main::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  storeWindowRect();
}

void TFRM_Main::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (splitter_placed_) return;
  splitter_placed_ = true;
  const float ratio = Settings().MainSplitter;
  const int available = c_.pEntry->height() - c_.sEntry->handleWidth();
  if (ratio != 0 && available > 0) {
    const int upper = static_cast<int>(std::lround(ratio * static_cast<float>(available)));
    c_.sEntry->setSizes({upper, available - upper});
  }
  if (CurrentBase() != nullptr) c_.cbWordList->SetFocus();
}

void TFRM_Main::sEntryMoved() {
  const int available = c_.pEntry->height() - c_.sEntry->handleWidth();
  if (available <= 0) return;
  Settings().MainSplitter =
      static_cast<float>(c_.reEntry->height()) / static_cast<float>(available);
  SaveSettings();
}

// --- Menus -----------------------------------------------------------------

void TFRM_Main::miCompileClick() {
  if (session_->Client() == nullptr) return;
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(EdStr(edstr::kSourceExtension));
  dialog.setNameFilter(EdStr(edstr::kSourceFilter));
  dialog.setDirectory(Settings().SourceDir);
  dialog.setOption(QFileDialog::ReadOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  CompileFile(dialog.selectedFiles().front());
}

void TFRM_Main::CompileFile(const QString& file) {
  TBaseClient* client = session_->Client();
  if (client == nullptr || client->VocabMan == nullptr || session_->Busy()) return;
  Settings().SourceDir = QFileInfo(file).absolutePath() + u'/';
  SaveSettings();
  const TEditorSession::THold hold(*session_);
  TWindowProgress progress;
  Guarded([&] { CompileSource(*client->VocabMan, file.toStdString(), u"", progress); });
}

void TFRM_Main::miOptionsClick() {
  TFRM_Options options(Settings(), this);
  if (options.exec() == QDialog::Accepted)
    QCoreApplication::postEvent(this, new QEvent(WM_ENTRYCHANGED));
}

void TFRM_Main::miContextClick() { ShowHelp(HelpContextOf(QApplication::focusWidget()), this); }

void TFRM_Main::miHomePageClick() { QDesktopServices::openUrl(QUrl(EdStr(edstr::kMakerWww))); }

void TFRM_Main::miAboutClick() {
  TFRM_About about(VersionInfo(), this);
  about.exec();
}
