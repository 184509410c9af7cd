// The editor's main window: see MainForm.h.
#include "editor/MainForm.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "client/CompileCommand.h"
#include "client/EditorServerUnit.h"
#include "controls/BaseList.h"
#include "controls/QuietControls.h"
#include "controls/RtfReader.h"
#include "controls/SpeedButtonEx.h"
#include "controls/UpdatesView.h"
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
#include "editor/Settings.h"
#include "editor/Updates.h"
#include "editor/VersionInfo.h"
#include "link/LinkShared.h"
#include "platform/MessageBox.h"
#include "source/EntryFormat.h"
#include "source/Parser.h"
#include "source/Phonetic.h"

namespace {

// Guards of the two private events against re-entry (process-wide).
bool BaseBusy = false;
bool EntryBusy = false;

// Sets a flag for the life of a scope.
class TBusy {
 public:
  explicit TBusy(bool& flag) : flag_(flag) { flag_ = true; }
  ~TBusy() { flag_ = false; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  bool& flag_;
};

// The dynamic property that holds a control's help context.
constexpr char kHelpContext[] = "helpContext";
// The designed size of the main window.
constexpr int kDesignedWidth = 620;
constexpr int kDesignedHeight = 560;
constexpr int kMinWidth = 501;

QString Wide(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string Wide(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

// A hint "short|long": the short part is the tool tip, the long part the
// status bar's text.
void SetHint(QWidget* widget, const char* hint) {
  const QString text = EdStr(hint);
  const qsizetype bar = text.indexOf(u'|');
  widget->setToolTip(bar < 0 ? text : text.left(bar));
  widget->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
}

void SetHint(QAction* action, const char* hint) {
  const QString text = EdStr(hint);
  const qsizetype bar = text.indexOf(u'|');
  action->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
}

void SetHelpContext(QWidget* widget, int context) { widget->setProperty(kHelpContext, context); }

QPushButton* NewButton(const char* caption, const char* hint, int helpContext, QWidget* parent) {
  auto* button = new QPushButton(EdStr(caption), parent);
  button->setObjectName(EdStr(caption));
  button->setAccessibleName(EdStr(caption));
  SetHint(button, hint);
  SetHelpContext(button, helpContext);
  return button;
}

QLabel* NewLabel(const char* caption, const char* hint, QWidget* parent) {
  auto* label = new QLabel(EdStr(caption), parent);
  SetHint(label, hint);
  return label;
}

// Runs a handler; what it raises is reported, as the application would.
template <class Handler>
void Guarded(Handler handler) {
  try {
    handler();
  } catch (...) {
    ReportException(std::current_exception());
  }
}

bool IsEditControl(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) != nullptr ||
         qobject_cast<const QComboBox*>(w) != nullptr ||
         qobject_cast<const QTextEdit*>(w) != nullptr;
}

}  // namespace

QString OneCharsetText(const std::u16string& text) {
  const TOneCharsetText one = WideToOneCharset(text);
  return Wide(CodePageToWide(static_cast<uint16_t>(CharsetCodePage(one.Charset, 1252)), one.Bytes));
}

void ReportException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ERemote& e) {
    // The service's own message box has no display: the editor shows it.
    MessageBox(0, e.what(), edstr::kServiceCaption, MB_OK | MB_ICONERROR);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    MessageBox(0, e.what(), edstr::kProductName, MB_OK | MB_ICONERROR);
  } catch (...) {
    MessageBox(0, edstr::kUnknownError, edstr::kProductName, MB_OK | MB_ICONERROR);
  }
}

TFRM_Main::TFRM_Main(const std::string& programPath, QWidget* parent) : QMainWindow(parent) {
  buildControls();
  buildMenus();
  buildPhoneticKeyboard();
  PreviewTimer.setSingleShot(true);
  connect(&PreviewTimer, &QTimer::timeout, this, &TFRM_Main::PreviewTimerTimer);

  // 1. Caption; the status bar shows the long part of hints (event()).
  setWindowTitle(MainWindowCaption(VersionInfo()));
  // 2. The stored rectangle, coordinates of 0 taking the designed values.
  const QRect desktop = QGuiApplication::primaryScreen() != nullptr
                            ? QGuiApplication::primaryScreen()->availableGeometry()
                            : QRect(0, 0, 1024, 768);
  const QRect designed(desktop.left() + (desktop.width() - kDesignedWidth) / 2,
                       desktop.top() + (desktop.height() - kDesignedHeight) / 2, kDesignedWidth,
                       kDesignedHeight);
  setGeometry(PlaceWindow(Settings().MainRect, designed, desktop));
  // 3. The splitter ratio (applied to the real heights when first shown).
  // 4. The phonetic panel paints through Qt's backing store (double-buffered).
  // 5.-11. The service, the lists and the callback object.
  try {
    connectService(programPath);
  } catch (...) {
    ReportException(std::current_exception());
  }
  loading_ = false;
}

void TFRM_Main::connectService(const std::string& programPath) {
  Client = std::make_unique<TBaseClient>();
  Client->ApplicationTitle = edstr::kProductName;
  Client->OnProcessMessages = [] { QCoreApplication::processEvents(); };
  Client->ConnectService(programPath);
  BaseSet = Client->VocabMan->NewBaseSet();
  cbBaseList->FillFromSet(BaseSet);
  cbWordList->Attach(BaseSet);
  Cursor = cbWordList->Cursor();
  if (cbBaseList->currentIndex() >= 0) cbBaseListIndexChange();
  EditorServer = std::make_unique<TEditorServer>();
  EditorServer->OnShowEntry = MakeMethod<&TFRM_Main::editorShowEntry>(this);
}

TFRM_Main::~TFRM_Main() {
  PreviewTimer.stop();
  delete Updates.data();
  EditorServer.reset();
  cbWordList->Detach();
  Cursor = nullptr;
  cbBaseList->Clear();
  // The service may be gone already; what it would say changes nothing now.
  try {
    if (BaseSet != nullptr && CurrentBase != nullptr) BaseSet->CloseBase(CurrentBase);
    CurrentBase = nullptr;
    if (BaseSet != nullptr) Client->VocabMan->FreeBaseSet(BaseSet);
    BaseSet = nullptr;
    if (Client && Client->Peer != 0) Client->DisconnectService();
  } catch (const std::exception&) {
  }
  Client.reset();
}

void TFRM_Main::buildControls() {
  setObjectName(QStringLiteral("FRM_Main"));
  setMinimumWidth(kMinWidth);
  // The system menu and the close button; no minimise or maximise buttons.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(6, 6, 6, 0);
  layout->setSpacing(6);

  // The dictionary area.
  gbVocabList = new QGroupBox(EdStr(edstr::kGbVocabList), central);
  gbVocabList->setAccessibleName(EdStr(edstr::kGbVocabList));
  auto* vocabLayout = new QVBoxLayout(gbVocabList);
  vocabLayout->setContentsMargins(6, 4, 6, 6);
  pVocabList = new QWidget(gbVocabList);
  auto* listRow = new QHBoxLayout(pVocabList);
  listRow->setContentsMargins(0, 0, 0, 0);
  cbBaseList = new TBaseList(pVocabList);
  cbBaseList->SetSorted(true);
  cbBaseList->setAccessibleName(EdStr(edstr::kAccBaseList));
  SetHint(cbBaseList, edstr::kHintBaseList);
  SetHelpContext(cbBaseList, 3);
  bNewBase = NewButton(edstr::kCreate, edstr::kHintNewBase, 4, pVocabList);
  bEditBase = NewButton(edstr::kEdit, edstr::kHintEditBase, 5, pVocabList);
  bDeleteBase = NewButton(edstr::kDelete, edstr::kHintDeleteBase, 6, pVocabList);
  bEditBase->setAccessibleName(EdStr(edstr::kAccEditBase));
  bDeleteBase->setAccessibleName(EdStr(edstr::kAccDeleteBase));
  bEditBase->setEnabled(false);
  bDeleteBase->setEnabled(false);
  listRow->addWidget(cbBaseList, 1);
  listRow->addWidget(bNewBase);
  listRow->addWidget(bEditBase);
  listRow->addWidget(bDeleteBase);
  vocabLayout->addWidget(pVocabList);
  auto* names = new QGridLayout;
  names->setContentsMargins(0, 0, 0, 0);
  lCaptionName = NewLabel(edstr::kCaptionName, edstr::kHintName, gbVocabList);
  lName = NewLabel("", edstr::kHintName, gbVocabList);
  lCaptionShortName = NewLabel(edstr::kCaptionShortName, edstr::kHintShortName, gbVocabList);
  lShortName = NewLabel("", edstr::kHintShortName, gbVocabList);
  lName->setAccessibleName(EdStr(edstr::kAccName));
  lShortName->setAccessibleName(EdStr(edstr::kAccShortName));
  lName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lShortName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  names->addWidget(lCaptionName, 0, 0);
  names->addWidget(lName, 0, 1);
  names->addWidget(lCaptionShortName, 1, 0);
  names->addWidget(lShortName, 1, 1);
  names->setColumnStretch(1, 1);
  vocabLayout->addLayout(names);
  layout->addWidget(gbVocabList);

  // The entry area.
  gbWordList = new QGroupBox(EdStr(edstr::kGbWordList), central);
  gbWordList->setAccessibleName(EdStr(edstr::kGbWordList));
  auto* entryLayout = new QVBoxLayout(gbWordList);
  entryLayout->setContentsMargins(6, 4, 6, 6);
  auto* wordRow = new QHBoxLayout;
  cbWordList = new TTitleList(gbWordList);
  cbWordList->SetEditVisible(false);
  cbWordList->setAccessibleName(EdStr(edstr::kAccWordList));
  cbWordList->Edit->setAccessibleName(EdStr(edstr::kAccWordList));
  SetHint(cbWordList, edstr::kHintWordList);
  SetHint(cbWordList->Edit, edstr::kHintWordList);
  SetHelpContext(cbWordList, 7);
  bNewWord = NewButton(edstr::kInsert, edstr::kHintNewWord, 8, gbWordList);
  bUpdateWord = NewButton(edstr::kUpdate, edstr::kHintUpdateWord, 9, gbWordList);
  bDeleteWord = NewButton(edstr::kDelete, edstr::kHintDeleteWord, 10, gbWordList);
  bDeleteWord->setAccessibleName(EdStr(edstr::kAccDeleteWord));
  bNewWord->setEnabled(false);
  bUpdateWord->setEnabled(false);
  bDeleteWord->setEnabled(false);
  wordRow->addWidget(cbWordList, 1);
  wordRow->addWidget(bNewWord);
  wordRow->addWidget(bUpdateWord);
  wordRow->addWidget(bDeleteWord);
  entryLayout->addLayout(wordRow);

  pEntry = new QWidget(gbWordList);
  auto* pEntryLayout = new QVBoxLayout(pEntry);
  pEntryLayout->setContentsMargins(0, 0, 0, 0);
  sEntry = new QSplitter(Qt::Vertical, pEntry);
  sEntry->setChildrenCollapsible(false);
  sEntry->setAccessibleName(EdStr(edstr::kAccSplitter));
  reEntry = new TQuietRichEdit(sEntry);
  reEntry->setReadOnly(true);
  reEntry->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  reEntry->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  reEntry->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  reEntry->setAccessibleName(EdStr(edstr::kAccEntryView));
  SetHelpContext(reEntry, 11);
  reSource = new TQuietRichEdit(sEntry);
  reSource->setLineWrapMode(QTextEdit::NoWrap);
  reSource->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  reSource->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  reSource->setAcceptRichText(false);
  reSource->setAccessibleName(EdStr(edstr::kAccSourceView));
  SetHelpContext(reSource, 12);
  sEntry->addWidget(reEntry);
  sEntry->addWidget(reSource);
  sEntry->setSizes({1, 1});
  pEntryLayout->addWidget(sEntry);
  entryLayout->addWidget(pEntry, 1);
  layout->addWidget(gbWordList, 1);

  // The fonts of the rendered views.
  lTitle = new QLabel(central);
  lBody = new QLabel(central);
  QFont titleFont(EdStr(edstr::kViewFont));
  titleFont.setPixelSize(12);
  titleFont.setBold(true);
  lTitle->setFont(titleFont);
  QFont bodyFont(EdStr(edstr::kViewFont));
  bodyFont.setPixelSize(12);
  lBody->setFont(bodyFont);
  lTitle->hide();
  lBody->hide();
  reSource->setFont(bodyFont);
  reEntry->setFont(bodyFont);

  // The phonetic keyboard below the views.
  pPhonetic = new QWidget(central);
  pPhonetic->setAccessibleName(EdStr(edstr::kAccPhonetic));
  auto* phoneticLayout = new QHBoxLayout(pPhonetic);
  phoneticLayout->setContentsMargins(0, 0, 0, 4);
  pPhoneticButtons = new QWidget(pPhonetic);
  phoneticLayout->addStretch();
  phoneticLayout->addWidget(pPhoneticButtons);
  phoneticLayout->addStretch();
  layout->addWidget(pPhonetic);

  // The status bar: the caret position and the hints.
  StatusPanel0 = new QLabel(this);
  StatusPanel0->setFixedWidth(60);
  StatusPanel0->setAccessibleName(EdStr(edstr::kAccCaret));
  StatusPanel1 = new QLabel(this);
  StatusPanel1->setMinimumWidth(50);
  StatusPanel1->setAccessibleName(EdStr(edstr::kAccHint));
  statusBar()->addWidget(StatusPanel0);
  statusBar()->addWidget(StatusPanel1, 1);
  statusBar()->setSizeGripEnabled(true);

  connect(cbBaseList, &TBaseList::IndexChange, this, &TFRM_Main::cbBaseListIndexChange);
  connect(cbWordList, &TTitleList::OnChange, this, &TFRM_Main::cbWordListChange);
  connect(cbWordList, &TTitleList::OnSelect, this, &TFRM_Main::cbWordListChange);
  connect(bNewBase, &QPushButton::clicked, this, [this] { Guarded([this] { bNewBaseClick(); }); });
  connect(bEditBase, &QPushButton::clicked, this,
          [this] { Guarded([this] { bEditBaseClick(); }); });
  connect(bDeleteBase, &QPushButton::clicked, this,
          [this] { Guarded([this] { bDeleteBaseClick(); }); });
  connect(bNewWord, &QPushButton::clicked, this,
          [this] { Guarded([this] { EntryCommand(ukInsert); }); });
  connect(bUpdateWord, &QPushButton::clicked, this,
          [this] { Guarded([this] { EntryCommand(ukUpdate); }); });
  connect(bDeleteWord, &QPushButton::clicked, this,
          [this] { Guarded([this] { EntryCommand(ukDelete); }); });
  connect(reSource, &TQuietRichEdit::Change, this, &TFRM_Main::reSourceChange);
  connect(reSource, &QTextEdit::cursorPositionChanged, this, &TFRM_Main::showCaretPosition);
  connect(sEntry, &QSplitter::splitterMoved, this, &TFRM_Main::sEntryMoved);
  reSource->installEventFilter(this);
  reSource->viewport()->installEventFilter(this);
  for (TQuietRichEdit* view : {reEntry, reSource}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { popupRichEdit(view, at); });
  }
  EnableControls(gbWordList, false);
}

void TFRM_Main::buildMenus() {
  QMenu* service = menuBar()->addMenu(EdStr(edstr::kMenuService));
  miCompile = service->addAction(EdStr(edstr::kMenuCompile));
  SetHint(miCompile, edstr::kHintCompile);
  QAction* miImport = service->addAction(QString::fromUtf8(interchange_strings::kMenuImport));
  QAction* miExport = service->addAction(QString::fromUtf8(interchange_strings::kMenuExport));
  connect(miImport, &QAction::triggered, this, [this] {
    if (!Client || !Client->VocabMan) return;
    const QString source = ImportCommand(this);
    if (!source.isEmpty()) CompileFile(source);
  });
  connect(miExport, &QAction::triggered, this, [this] {
    if (CurrentBase) ExportCommand(this, QString::fromStdString(CurrentBase->GetFileName()));
  });
  service->addSeparator();
  miOptions = service->addAction(EdStr(edstr::kMenuOptions));
  SetHint(miOptions, edstr::kHintOptions);
  QMenu* help = menuBar()->addMenu(EdStr(edstr::kMenuHelp));
  miContext = help->addAction(EdStr(edstr::kMenuContext));
  SetHint(miContext, edstr::kHintContext);
  help->addSeparator();
  miHomePage = help->addAction(EdStr(edstr::kMenuHomePage));
  SetHint(miHomePage, edstr::kHintHomePage);
  miAbout = help->addAction(EdStr(edstr::kMenuAbout));
  SetHint(miAbout, edstr::kHintAbout);
  miContext->setShortcut(QKeySequence::HelpContents);
  miContext->setShortcutContext(Qt::ApplicationShortcut);
  connect(miCompile, &QAction::triggered, this, &TFRM_Main::miCompileClick);
  connect(miOptions, &QAction::triggered, this, &TFRM_Main::miOptionsClick);
  connect(miContext, &QAction::triggered, this, &TFRM_Main::miContextClick);
  connect(miHomePage, &QAction::triggered, this, &TFRM_Main::miHomePageClick);
  connect(miAbout, &QAction::triggered, this, &TFRM_Main::miAboutClick);

  pmRichEdit = new QMenu(this);
  miCut = pmRichEdit->addAction(EdStr(edstr::kMenuCut));
  miCopy = pmRichEdit->addAction(EdStr(edstr::kMenuCopy));
  miPaste = pmRichEdit->addAction(EdStr(edstr::kMenuPaste));
  miDelete = pmRichEdit->addAction(EdStr(edstr::kMenuDelete));
  pmRichEdit->addSeparator();
  miSelectAll = pmRichEdit->addAction(EdStr(edstr::kMenuSelectAll));
  connect(miCut, &QAction::triggered, this, [this] { popup_view_->cut(); });
  connect(miCopy, &QAction::triggered, this, [this] { popup_view_->copy(); });
  connect(miPaste, &QAction::triggered, this, [this] { popup_view_->paste(); });
  connect(miDelete, &QAction::triggered, this,
          [this] { popup_view_->textCursor().removeSelectedText(); });
  connect(miSelectAll, &QAction::triggered, this, [this] { popup_view_->selectAll(); });
}

void TFRM_Main::buildPhoneticKeyboard() {
  QFont font(QString::fromStdString(GetFontName()));
  font.setPixelSize(14);
  pPhoneticButtons->setFont(font);
  auto* grid = new QGridLayout(pPhoneticButtons);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  constexpr int kPerRow = kPhoneticButtons / 2;
  for (int i = 0; i < kPhoneticButtons; ++i) {
    auto* button = new TSpeedButtonEx(pPhoneticButtons);
    const std::u16string_view code = PhoneticButtonCodes[static_cast<size_t>(i)];
    button->setObjectName(QStringLiteral("SpeedButtonEx%1").arg(i + 1));
    button->setText(Wide(PhoneticSymbols(code)));
    button->setFixedSize(23, 22);
    button->setFocusPolicy(Qt::NoFocus);  // the source view keeps the focus
    button->setAccessibleName(EdStr(edstr::kAccPhoneticButton) + button->text());
    SetHint(button, edstr::kHintPhonetic);
    button->setEnabled(false);
    connect(button, &QToolButton::clicked, this, &TFRM_Main::SpeedButtonClick);
    grid->addWidget(button, i / kPerRow, i % kPerRow);
    SpeedButtons[static_cast<size_t>(i)] = button;
  }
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
    StatusPanel1->setText(QStringLiteral(" ") + static_cast<QStatusTipEvent*>(event)->tip());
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

void TFRM_Main::baseChanged() {
  if (BaseBusy) return;
  TBusy busy(BaseBusy);
  QCoreApplication::processEvents();
  if (BaseSet == nullptr) return;
  const QString chosen = cbBaseList->currentText();
  if (CurrentBase != nullptr &&
      QString::fromStdString(CurrentBase->GetFileName()).compare(chosen, Qt::CaseInsensitive) == 0)
    return;
  if (CurrentBase != nullptr) {
    TVocabBase* closing = CurrentBase;
    CurrentBase = nullptr;
    BaseSet->CloseBase(closing);
  }
  if (cbBaseList->currentIndex() >= 0) CurrentBase = BaseSet->OpenBase(Wide(chosen));
  const bool open = CurrentBase != nullptr;
  lName->setText(open ? OneCharsetText(CurrentBase->Name) : QString());
  lShortName->setText(open ? OneCharsetText(CurrentBase->ShortName) : QString());
  bEditBase->setEnabled(open);
  bDeleteBase->setEnabled(open);
  EnableControls(gbWordList, open);
  if (open) cbWordList->SetFocus();
  QCoreApplication::postEvent(this, new QEvent(WM_ENTRYCHANGED));
}

void TFRM_Main::entryChanged() {
  if (EntryBusy) return;
  TBusy busy(EntryBusy);
  QCoreApplication::processEvents();
  if (Cursor == nullptr) return;
  PreviewTimer.stop();
  const std::u16string text = cbWordList->Text;
  if (CompareWeighted(Cursor->Title, TrimBlank(text), 255) != 0) {
    // Not a title of the dictionary: a new entry may be written.
    EnableControls(pEntry, !text.empty());
    reEntry->LoadRtfQuietly(RenderEntry(text, titleFont(), u"", bodyFont()));
    reSource->SetTextQuietly(QString());
    bNewWord->setEnabled(!text.empty());
    bDeleteWord->setEnabled(false);
  } else {
    const bool found = Cursor->Position != -1;
    EnableControls(pEntry, found);
    if (found) {
      try {
        const std::u16string body = Cursor->GetBody(0);
        reEntry->LoadRtfQuietly(RenderEntry(text, titleFont(), body, bodyFont()));
        reSource->LoadRtfQuietly(ShowSource(body, bodyFont(), Settings().FullTags));
      } catch (const ERemote& e) {
        reEntry->SetTextQuietly(QString::fromStdString(e.what()));
        reSource->SetTextQuietly(QString());
        ReportException(std::current_exception());
      }
    } else {
      reEntry->SetTextQuietly(QString());
      reSource->SetTextQuietly(QString());
    }
    bNewWord->setEnabled(false);
    bDeleteWord->setEnabled(found);
  }
  bUpdateWord->setEnabled(false);
  reSource->document()->setModified(false);
  showCaretPosition();
  emit EntryShown();
}

// --- The entry views -------------------------------------------------------

TRenderFont TFRM_Main::titleFont() const {
  return {lTitle->font().family().toStdString(), std::max(1, (lTitle->font().pixelSize() * 3) / 4)};
}

TRenderFont TFRM_Main::bodyFont() const {
  return {lBody->font().family().toStdString(), std::max(1, (lBody->font().pixelSize() * 3) / 4)};
}

std::u16string TFRM_Main::ParseEntry() {
  if (CurrentBase == nullptr) throw Exception(edstr::kNoDictionary);
  if (CurrentBase->Version != 3) throw Exception(edstr::kUnknownVersion);
  TBodyParser parser(CurrentBase->TitleLocale, Wide(reSource->toPlainText()),
                     CurrentBase->BodyLocale);
  parser.Parse();
  return parser.Value();
}

void TFRM_Main::Preview() {
  reSource->document()->setModified(false);
  try {
    const std::u16string body = ParseEntry();
    reEntry->LoadRtfQuietly(RenderEntry(cbWordList->Text, titleFont(), body, bodyFont()));
  } catch (const EParser& e) {
    showParseError(e.what(), e.StartRow, e.StartCol, e.EndCol);
  }
}

void TFRM_Main::showParseError(const std::string& message, int row, int startCol, int endCol) {
  const QString m = QString::fromStdString(message) + u'\n';
  QString line;
  const QTextDocument* source = reSource->document();
  if (row >= 0 && row < source->blockCount()) line = source->findBlockByNumber(row).text();
  reEntry->SetTextQuietly(m + line);
  const QString plain = reEntry->toPlainText();
  QTextCursor cursor(reEntry->document());
  cursor.setPosition(0);
  cursor.setPosition(static_cast<int>(m.size()) - 1, QTextCursor::KeepAnchor);
  QTextCharFormat highlight;
  highlight.setBackground(palette().color(QPalette::Highlight));
  highlight.setForeground(palette().color(QPalette::HighlightedText));
  reEntry->SetQuiet(true);
  cursor.mergeCharFormat(highlight);
  reEntry->SetQuiet(false);
  const int from =
      std::clamp(static_cast<int>(m.size()) + startCol, 0, static_cast<int>(plain.size()));
  const int to =
      std::clamp(static_cast<int>(m.size()) + endCol, from, static_cast<int>(plain.size()));
  QTextCursor span(reEntry->document());
  span.setPosition(from);
  span.setPosition(to, QTextCursor::KeepAnchor);
  reEntry->setTextCursor(span);
}

void TFRM_Main::reSourceChange() {
  showCaretPosition();
  bUpdateWord->setEnabled(!bNewWord->isEnabled());
  PreviewTimer.start(kPreviewDelay);
}

void TFRM_Main::PreviewTimerTimer() {
  PreviewTimer.stop();
  Guarded([this] { Preview(); });
}

void TFRM_Main::showCaretPosition() {
  const QTextCursor caret = reSource->textCursor();
  StatusPanel0->setText(
      QStringLiteral("  %1 : %2").arg(caret.blockNumber() + 1).arg(caret.positionInBlock() + 1));
}

bool TFRM_Main::eventFilter(QObject* watched, QEvent* event) {
  if (watched == reSource || watched == reSource->viewport()) {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
        QTimer::singleShot(0, this, &TFRM_Main::showCaretPosition);
        break;
      case QEvent::FocusIn:
        if (watched == reSource) {
          for (TSpeedButtonEx* b : SpeedButtons) b->setEnabled(true);
          pPhoneticButtons->update();
        }
        break;
      case QEvent::FocusOut:
        if (watched == reSource) {
          for (TSpeedButtonEx* b : SpeedButtons) b->setEnabled(false);
          pPhoneticButtons->update();
          if (reSource->document()->isModified()) {
            PreviewTimer.stop();
            Guarded([this] { Preview(); });
          }
        }
        break;
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFRM_Main::SpeedButtonClick() {
  auto* button = qobject_cast<TSpeedButtonEx*>(sender());
  if (button == nullptr) return;
  QTextCursor cursor = reSource->textCursor();
  QTextCharFormat symbol;
  symbol.setFontFamilies({button->font().family()});
  symbol.setFontPointSize(reSource->font().pointSizeF() > 0 ? reSource->font().pointSizeF() + 2
                                                            : 11);
  cursor.insertText(button->text(), symbol);
  QTextCharFormat own;
  own.setFontFamilies({reSource->font().family()});
  if (reSource->font().pointSizeF() > 0) own.setFontPointSize(reSource->font().pointSizeF());
  reSource->setTextCursor(cursor);
  reSource->setCurrentCharFormat(own);
}

void TFRM_Main::popupRichEdit(TQuietRichEdit* view, const QPoint& at) {
  popup_view_ = view;
  const bool source = view == reSource;
  miCut->setEnabled(source);
  miPaste->setEnabled(source);
  miDelete->setEnabled(source);
  pmRichEdit->exec(view->viewport()->mapToGlobal(at));
}

// --- Controls on and off ---------------------------------------------------

void TFRM_Main::EnableControls(QWidget* root, bool on) {
  root->setEnabled(on);
  const auto apply = [on](QWidget* w) {
    if (IsEditControl(w)) {
      QPalette p = w->palette();
      p.setColor(QPalette::Base,
                 QApplication::palette().color(on ? QPalette::Base : QPalette::Button));
      w->setPalette(p);
    } else {
      w->setEnabled(on);
    }
  };
  apply(root);
  for (QWidget* child : root->findChildren<QWidget*>()) {
    // The scroll bars and viewports of an edit belong to it.
    const QWidget* parent = child->parentWidget();
    bool insideEdit = false;
    for (; parent != nullptr && parent != root; parent = parent->parentWidget())
      if (IsEditControl(parent)) insideEdit = true;
    if (!insideEdit) apply(child);
  }
}

// --- Dictionary commands ---------------------------------------------------

namespace {

// Ends an open bracket of parameters whatever happens; an error of the end
// itself goes on only when nothing else is on its way.
template <class Work>
void WithParams(TVocabBase* base, Work work) {
  base->BeginParams();
  try {
    work();
  } catch (...) {
    try {
      base->EndParams();
    } catch (const std::exception&) {
    }
    throw;
  }
  base->EndParams();
}

void SendNames(TVocabBase* base, const TFRM_NewVocab& dialog) {
  WithParams(base, [&] {
    base->SetName(Wide(dialog.eName->text()));
    base->SetShortName(Wide(dialog.eShortName->text()));
    base->SetDescription(Wide(dialog.mDescription->toPlainText()));
  });
}

}  // namespace

void TFRM_Main::bNewBaseClick() {
  if (!Client || Client->VocabMan == nullptr) return;
  TFRM_NewVocab dialog(this);
  if (dialog.exec() != QDialog::Accepted) return;
  const QString fileName = dialog.eFileName->text();
  TVocabBaseSet* set = Client->VocabMan->NewBaseSet();
  try {
    set->CreateBase(Wide(fileName), TFRM_NewVocab::SelectedLocale(dialog.cbTitleLocale),
                    TFRM_NewVocab::SelectedLocale(dialog.cbBodyLocale),
                    dialog.chProtectDictionary->isChecked(), dialog.chCompressEntries->isChecked());
    TVocabBase* base = set->OpenBase(Wide(fileName));
    try {
      SendNames(base, dialog);
    } catch (...) {
      set->CloseBase(base);
      throw;
    }
    set->CloseBase(base);
  } catch (...) {
    Client->VocabMan->FreeBaseSet(set);
    throw;
  }
  Client->VocabMan->FreeBaseSet(set);
  const int row = cbBaseList->AddFile(fileName, -1);
  cbBaseList->setCurrentIndex(row);
  cbBaseListIndexChange();
}

void TFRM_Main::bEditBaseClick() {
  if (CurrentBase == nullptr) return;
  TFRM_NewVocab dialog(this);
  dialog.LoadBase(CurrentBase);
  if (dialog.exec() != QDialog::Accepted) return;
  SendNames(CurrentBase, dialog);
  lName->setText(OneCharsetText(CurrentBase->Name));
  lShortName->setText(OneCharsetText(CurrentBase->ShortName));
}

void TFRM_Main::bDeleteBaseClick() {
  if (CurrentBase == nullptr || BaseSet == nullptr) return;
  if (MessageBox(0, edstr::kDeleteBase, edstr::kConfirmation, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  TVocabBase* closing = CurrentBase;
  CurrentBase = nullptr;
  BaseSet->CloseBase(closing);
  const QString fileName = cbBaseList->currentText();
  try {
    BaseSet->DeleteBase(Wide(fileName));
    const int row = cbBaseList->currentIndex();
    cbBaseList->removeItem(row);
    cbBaseList->setCurrentIndex(std::min(cbBaseList->count() - 1, row));
    QCoreApplication::postEvent(this, new QEvent(WM_BASECHANGED));
  } catch (const std::exception&) {
    // The service has said why; the dictionary stays and is open again.
    ReportException(std::current_exception());
    CurrentBase = BaseSet->OpenBase(Wide(fileName));
  }
}

// --- Entry commands and pending updates ------------------------------------

void TFRM_Main::EntryCommand(TUpdateKind kind) {
  std::u16string body;
  try {
    body = ParseEntry();
  } catch (const EParser&) {
    return;  // the preview shows the error
  }
  if (Updates.isNull()) {
    Updates = new TFRM_Updates(this);
    Updates->OnCancel = [this](TFRM_Updates*) { DiscardUpdates(); };
    Updates->OnCompile = [this](TFRM_Updates*) { Guarded([this] { ApplyUpdates(); }); };
    Updates->show();
  }
  const std::string caption =
      WideToBytes(static_cast<uint32_t>(CurrentBase->TitleLocale), cbWordList->Text);
  Updates->AddUpdate(
      Wide(CodePageToWide(LocaleToCodePage(static_cast<uint32_t>(CurrentBase->TitleLocale)),
                          caption)),
      TrimBlank(cbWordList->Text), kind, body);
  EnableControls(pVocabList, false);
}

bool TFRM_Main::DiscardUpdates() {
  if (Updates.isNull()) return true;
  if (MessageBox(0, edstr::kCancelChanges, edstr::kConfirmation, MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return false;
  Updates->hide();
  Updates->deleteLater();
  Updates.clear();
  EnableControls(pVocabList, true);
  return true;
}

void TFRM_Main::ApplyUpdates() {
  if (Updates.isNull() || CurrentBase == nullptr) return;
  const std::u16string text = cbWordList->Text;
  {
    struct Hide {
      TVocabBase* base;
      ~Hide() {
        base->OnProgress = {};
        HideProgress();
      }
    } hide{CurrentBase};
    ShowProgress(EdStr(edstr::kUpdatingDictionary));
    SetProgressInfo(EdStr(edstr::kCompilingDictionary));
    CurrentBase->OnProgress = MakeMethod<&TFRM_Main::progress>(this);
    CurrentBase->BeginUpdate();
    try {
      for (int row = 0; row < Updates->Count(); ++row) {
        const TUpdateItem* item = Updates->Item(row);
        switch (item->UpdateKind) {
          case ukInsert:
            CurrentBase->InsertEntry(item->Title, item->Body);
            break;
          case ukUpdate:
            CurrentBase->UpdateEntry(item->Title, item->Body);
            break;
          default:
            CurrentBase->DeleteEntry(item->Title);
            break;
        }
      }
    } catch (...) {
      // The bracket goes whole or not at all; the service has said why.
      ReportException(std::current_exception());
      CurrentBase->DiscardChanges();
    }
    CurrentBase->EndUpdate();
  }
  EnableControls(pVocabList, true);
  Updates->hide();
  Updates->deleteLater();
  Updates.clear();
  Cursor->Seek(text, true);
}

void TFRM_Main::progress(void*, int32_t position, int32_t total, bool& abort) {
  abort = ReportProgress(position, total);
}

// --- The callback object's request -----------------------------------------

void TFRM_Main::editorShowEntry(TNotifyObject*, const std::string& fileName,
                                const std::u16string& title) {
  ShowEntry(fileName, title);
}

void TFRM_Main::ShowEntry(const std::string& fileName, const std::u16string& title) {
  const int index = cbBaseList->findText(QString::fromStdString(fileName), Qt::MatchFixedString);
  if (index < 0) return;
  if (index != cbBaseList->currentIndex()) {
    cbBaseList->setCurrentIndex(index);
    cbBaseListIndexChange();
  }
  QCoreApplication::processEvents();
  if (Cursor != nullptr) Cursor->Seek(title, true);
  raise();
  activateWindow();
}

// --- The window ------------------------------------------------------------

void TFRM_Main::closeEvent(QCloseEvent* event) {
  if (!Updates.isNull()) DiscardUpdates();
  if (!Updates.isNull()) {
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
  const int available = pEntry->height() - sEntry->handleWidth();
  if (ratio != 0 && available > 0) {
    const int upper = static_cast<int>(std::lround(ratio * static_cast<float>(available)));
    sEntry->setSizes({upper, available - upper});
  }
  if (CurrentBase != nullptr) cbWordList->SetFocus();
}

void TFRM_Main::sEntryMoved() {
  const int available = pEntry->height() - sEntry->handleWidth();
  if (available <= 0) return;
  Settings().MainSplitter = static_cast<float>(reEntry->height()) / static_cast<float>(available);
  SaveSettings();
}

int TFRM_Main::HelpContextOf(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    const QVariant context = widget->property(kHelpContext);
    if (context.isValid()) return context.toInt();
  }
  return 0;
}

// --- Menus -----------------------------------------------------------------

namespace {

// The compile command's progress in the progress window.
class TWindowProgress : public TCompileProgress {
 public:
  void Show(const std::string& caption) override { ShowProgress(QString::fromStdString(caption)); }
  void Info(const std::string& line) override { SetProgressInfo(QString::fromStdString(line)); }
  void Step(int32_t position, int32_t total, bool& abort) override {
    abort = ReportProgress(position, total);
  }
  void Hide() override { HideProgress(); }
  bool StopRequested() override {
    QCoreApplication::processEvents();
    return ::StopRequested();
  }
};

}  // namespace

void TFRM_Main::miCompileClick() {
  if (!Client || Client->VocabMan == nullptr) return;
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
  if (!Client || Client->VocabMan == nullptr) return;
  Settings().SourceDir = QFileInfo(file).absolutePath() + u'/';
  SaveSettings();
  TWindowProgress progress;
  Guarded([&] { CompileSource(*Client->VocabMan, file.toStdString(), u"", progress); });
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
