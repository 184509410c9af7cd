// The editor's main window: see MainForm.h.
#include "editor/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QTextCursor>
#include <QUrl>
#include <cmath>
#include <initializer_list>

#include "controls/BaseList.h"
#include "controls/PhoneticKeyboard.h"
#include "controls/QuietControls.h"
#include "controls/WordComboBox.h"
#include "editor/About.h"
#include "editor/EditorStrings.h"
#include "editor/HelpWindow.h"
#include "editor/Options.h"
#include "editor/Settings.h"
#include "editor/VersionInfo.h"

namespace {

// The designed size of the main window.
constexpr int kDesignedWidth = 620;
// The designed size is used to centre the window and as the fallback placement.
constexpr int kDesignedHeight = 560;

}  // namespace

// The steps run in order. The controls come first because the views take their widgets. The
// session comes before the rooms, which hold references to it and to updates_. The connections are
// made once every room exists. The service is reached last, guarded, so its failure is reported
// and the window still opens.
TFRM_Main::TFRM_Main(const std::string& programPath, QWidget* parent) : QMainWindow(parent) {
  BuildMainControls(*this, c_);
  views_ = new TEntryViews(c_.reEntry, c_.reSource, c_.lTitle, c_.lBody, this);
  session_ = new TEditorSession(updates_, this);
  browser_ = new TEntryBrowser(*session_, *views_, c_, this);
  entries_ = new TEntryCommands(*session_, updates_, *views_, c_.cbWordList, c_.cbBaseList,
                                c_.pVocabList, this);
  vocab_ = new TVocabCommands(*session_, updates_, *views_, c_.cbBaseList, this);
  connectControls();
  new TDialogHelp(this);

  setWindowTitle(MainWindowCaption(VersionInfo()));
  // The stored rectangle, coordinates of 0 taking the designed values.
  const QRect desktop = QGuiApplication::primaryScreen() != nullptr
                            ? QGuiApplication::primaryScreen()->availableGeometry()
                            : QRect(0, 0, 1024, 768);
  // Example: for an available desktop of 1920×1040 at 0,0 the window goes to 650,240. The 1024×768
  // fallback gives 202,104.
  const QRect designed(desktop.left() + (desktop.width() - kDesignedWidth) / 2,
                       desktop.top() + (desktop.height() - kDesignedHeight) / 2, kDesignedWidth,
                       kDesignedHeight);
  setGeometry(PlaceWindow(Settings().MainRect, designed, *this));
  Guarded([&] { connectService(programPath); });
  // From here on, moves and resizes are stored in the settings.
  loading_ = false;
}

void TFRM_Main::connectService(const std::string& programPath) {
  session_->Connect(programPath);
  // The base list is filled first and the title list attached to the same set. An opening is
  // queued only when the list then has a current dictionary.
  c_.cbBaseList->FillFromSet(session_->BaseSet());
  c_.cbWordList->Attach(session_->BaseSet());
  if (c_.cbBaseList->currentIndex() >= 0) browser_->QueueOpenChosen();
}

TFRM_Main::~TFRM_Main() {
  // What the controls and the rooms signal while the widgets go (a focus
  // lost on the way out) no longer reaches the window or a room.
  const QList<QObject*> children = findChildren<QObject*>();
  // For each receiver, every signal from the window's children and from updates_ is cut.
  for (QObject* receiver : std::initializer_list<QObject*>{this, browser_, entries_, vocab_}) {
    for (QObject* child : children) disconnect(child, nullptr, receiver, nullptr);
    disconnect(&updates_, nullptr, receiver, nullptr);
  }
  // The preview timer is stopped so a preview cannot fire while the views are taken down.
  views_->PreviewTimer().stop();
  entries_->CloseUpdatesWindow();
  // The service may be gone already; what it would say changes nothing now.
  try {
    c_.cbWordList->Detach();
  } catch (const std::exception&) {
  }
  // The list is emptied before the session releases the service.
  c_.cbBaseList->Clear();
  session_->Release();
}

TVocabCursor* TFRM_Main::Cursor() const { return c_.cbWordList->Cursor(); }

void TFRM_Main::connectControls() {
  // What is shown follows the lists and the source view.
  connect(c_.cbBaseList, &TBaseList::IndexChange, browser_, &TEntryBrowser::QueueOpenChosen);
  connect(c_.cbWordList, &TTitleList::OnChange, browser_, &TEntryBrowser::QueueShowEntry);
  connect(c_.cbWordList, &TTitleList::OnSelect, browser_, &TEntryBrowser::QueueShowEntry);
  connect(c_.reSource, &TQuietRichEdit::Change, browser_, &TEntryBrowser::SourceChanged);
  connect(c_.reSource, &QTextEdit::cursorPositionChanged, browser_,
          &TEntryBrowser::ShowCaretPosition);
  // The preview runs inside Guarded, so an error in it is reported and does not escape the event
  // loop.
  connect(views_, &TEntryViews::PreviewDue, browser_,
          [this] { Guarded([this] { browser_->Preview(); }); });
  // Queued, so the caret position is read only after the event that may have moved it has
  // finished.
  connect(views_, &TEntryViews::CaretMayHaveMoved, browser_, &TEntryBrowser::ShowCaretPosition,
          Qt::QueuedConnection);
  connect(browser_, &TEntryBrowser::EntryShown, this, &TFRM_Main::EntryShown);
  connect(session_, &TEditorSession::ShowEntryRequested, this,
          [this](const QString& file, const QString& title) {
            Guarded([&] { showEntryRequested(file, title); });
          });
  // The commands.
  const auto guarded = [this](QPushButton* button, auto handler) {
    // The handler is captured by value. Each button command's errors are reported through Guarded.
    connect(button, &QPushButton::clicked, this, [handler] { Guarded([&] { handler(); }); });
  };
  guarded(c_.bNewBase, [this] { vocab_->CreateBase(); });
  guarded(c_.bEditBase, [this] { vocab_->EditBase(); });
  guarded(c_.bDeleteBase, [this] { vocab_->DeleteBase(); });
  guarded(c_.bNewWord, [this] { entries_->EntryCommand(ukInsert); });
  guarded(c_.bUpdateWord, [this] { entries_->EntryCommand(ukUpdate); });
  guarded(c_.bDeleteWord, [this] { entries_->EntryCommand(ukDelete); });
  connect(vocab_, &TVocabCommands::BaseChosen, browser_, &TEntryBrowser::QueueOpenChosen);
  connect(vocab_, &TVocabCommands::NamesChanged, browser_, &TEntryBrowser::ShowNames);
  connect(entries_, &TEntryCommands::Applied, browser_, &TEntryBrowser::QueueShowEntry);
  // The rest of the window.
  connect(c_.sEntry, &QSplitter::splitterMoved, this, &TFRM_Main::sEntryMoved);
  connect(views_, &TEntryViews::SourceFocus, c_.pPhoneticButtons,
          &TPhoneticKeyboard::SetButtonsEnabled);
  for (TQuietRichEdit* view : {c_.reEntry, c_.reSource}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { popupRichEdit(view, at); });
  }
  connect(c_.pPhoneticButtons, &TPhoneticKeyboard::SymbolClicked, this,
          &TFRM_Main::SpeedButtonClick);
  // Errors raised inside the title list go to the same report.
  c_.cbWordList->SetErrorHandler(ReportException);
  connect(c_.miCompile, &QAction::triggered, vocab_, &TVocabCommands::Compile);
  connect(c_.miImport, &QAction::triggered, vocab_, &TVocabCommands::Import);
  connect(c_.miExport, &QAction::triggered, vocab_, &TVocabCommands::Export);
  connect(c_.miOptions, &QAction::triggered, this, &TFRM_Main::miOptionsClick);
  connect(c_.miContext, &QAction::triggered, this, &TFRM_Main::miContextClick);
  connect(c_.miHomePage, &QAction::triggered, this, &TFRM_Main::miHomePageClick);
  connect(c_.miAbout, &QAction::triggered, this, &TFRM_Main::miAboutClick);
  // popup_view_ is set by popupRichEdit before the menu opens, so these act on the view the menu
  // was opened over.
  connect(c_.miCut, &QAction::triggered, this, [this] { popup_view_->cut(); });
  connect(c_.miCopy, &QAction::triggered, this, [this] { popup_view_->copy(); });
  connect(c_.miPaste, &QAction::triggered, this, [this] { popup_view_->paste(); });
  connect(c_.miDelete, &QAction::triggered, this,
          [this] { popup_view_->textCursor().removeSelectedText(); });
  connect(c_.miSelectAll, &QAction::triggered, this, [this] { popup_view_->selectAll(); });
}

bool TFRM_Main::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // Tips from hovered controls and menu actions go to the hint panel with a leading blank.
    // Returning true keeps QMainWindow from showing them as its own status message.
    c_.StatusPanel1->setText(QStringLiteral(" ") + static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TFRM_Main::showEntryRequested(const QString& fileName, const QString& title) {
  // The window is raised and activated only when the browser actually showed the entry.
  if (!browser_->ShowEntry(fileName, title)) return;
  raise();
  activateWindow();
}

void TFRM_Main::SpeedButtonClick(const QString& symbol) {
  QTextCursor cursor = c_.reSource->textCursor();
  // buildControls sizes the font in pixels, so pointSizeF gives -1 and the symbol gets 11 points.
  // A font of 9 points would give an 11-point symbol.
  const qreal size = c_.reSource->font().pointSizeF();
  QTextCharFormat format;
  format.setFontFamilies({c_.pPhoneticButtons->font().family()});
  format.setFontPointSize(size > 0 ? size + 2 : 11);
  cursor.insertText(symbol, format);
  QTextCharFormat own;
  own.setFontFamilies({c_.reSource->font().family()});
  // The format for further typing returns to the source view's own family. Its size is set only
  // when the size is known in points.
  if (size > 0) own.setFontPointSize(size);
  c_.reSource->setTextCursor(cursor);
  c_.reSource->setCurrentCharFormat(own);
}

void TFRM_Main::popupRichEdit(TQuietRichEdit* view, const QPoint& at) {
  popup_view_ = view;
  // Cut, Paste and Delete act only in the editable source view. Copy and Select All are always on.
  const bool source = view == c_.reSource;
  c_.miCut->setEnabled(source);
  c_.miPaste->setEnabled(source);
  c_.miDelete->setEnabled(source);
  c_.pmRichEdit->exec(view->viewport()->mapToGlobal(at));
}

// --- The window ------------------------------------------------------------

void TFRM_Main::closeEvent(QCloseEvent* event) {
  // Nothing closes under a running command; pending updates and typed
  // source are given up only when the person says so.
  if (session_->Busy() || (!updates_.Empty() && !entries_->DiscardUpdates()) ||
      !MaybeDiscardSource(*views_)) {
    // The || chain stops at the first refusal. When the person keeps the pending updates, the
    // source question is not asked.
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TFRM_Main::storeWindowRect() {
  // Nothing is stored while the constructor is still placing the window.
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
  // The splitter is placed only on the first show, when the heights are known.
  if (splitter_placed_) return;
  splitter_placed_ = true;
  const float ratio = Settings().MainSplitter;
  const int available = c_.pEntry->height() - c_.sEntry->handleWidth();
  // Example: a ratio of 0.4 with pEntry 405 high and a 5-pixel handle gives 400 available, split
  // 160 and 240. A ratio of 0 keeps the even split.
  if (ratio != 0 && available > 0) {
    const int upper = static_cast<int>(std::lround(ratio * static_cast<float>(available)));
    c_.sEntry->setSizes({upper, available - upper});
  }
  // The title list gets the focus only when a dictionary is open.
  if (CurrentBase() != nullptr) c_.cbWordList->SetFocus();
}

void TFRM_Main::sEntryMoved() {
  const int available = c_.pEntry->height() - c_.sEntry->handleWidth();
  if (available <= 0) return;
  // The inverse of showEvent: 160 over 400 stores 0.4. The settings are saved on every move.
  Settings().MainSplitter =
      static_cast<float>(c_.reEntry->height()) / static_cast<float>(available);
  SaveSettings();
}

// --- Menus -----------------------------------------------------------------

void TFRM_Main::miOptionsClick() {
  TFRM_Options options(Settings(), this);
  // Accepted options may change how entries look, so the current entry is shown again.
  if (options.exec() == QDialog::Accepted) browser_->QueueShowEntry();
}

// With nothing focused, HelpContextOf receives null and gives 0.
void TFRM_Main::miContextClick() { ShowHelp(HelpContextOf(QApplication::focusWidget()), this); }

void TFRM_Main::miHomePageClick() { QDesktopServices::openUrl(QUrl(EdStr(edstr::kMakerWww))); }

void TFRM_Main::miAboutClick() {
  TFRM_About about(VersionInfo(), this);
  about.exec();
}
