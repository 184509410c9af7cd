// The controls of the main window and the helpers of the editor's windows:
// see MainControls.h.
#include "editor/MainControls.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "controls/BaseList.h"
#include "controls/PhoneticKeyboard.h"
#include "controls/QuietControls.h"
#include "controls/RtfReader.h"
#include "controls/SpeedButtonEx.h"
#include "controls/WordComboBox.h"
#include "dictionary/CodePages.h"
#include "editor/EditorStrings.h"
#include "editor/EntryViews.h"
#include "editor/HelpWindow.h"
#include "editor/InterchangeCommands.h"
#include "link/LinkShared.h"
#include "platform/MessageBox.h"

namespace {

// The dynamic property that holds a control's help context.
constexpr char kHelpContext[] = "helpContext";
// The main window's minimum width in pixels, set by buildControls.
constexpr int kMinWidth = 501;

// A hint "short|long": the short part is the tool tip, the long part the
// status bar's text.
void SetHint(QWidget* widget, const char* hint) {
  // Example: "Create|Creates a dictionary" gives the tool tip "Create" and the status tip "Creates
  // a dictionary". A text without a bar is used whole for both.
  const QString text = EdStr(hint);
  const qsizetype bar = text.indexOf(u'|');
  widget->setToolTip(bar < 0 ? text : text.left(bar));
  widget->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
}

// Menu actions get only the status tip, taken from the part after the bar. TFRM_Main::event puts
// it in the hint panel of the status bar.
void SetHint(QAction* action, const char* hint) {
  const QString text = EdStr(hint);
  const qsizetype bar = text.indexOf(u'|');
  action->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
}

// The translated caption is the button's text, object name and accessible name. Callers may
// replace the accessible name afterwards, as they do for the edit and delete buttons.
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

// The three kinds of control that EnableControls recolours instead of disabling.
bool IsEditControl(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) != nullptr ||
         qobject_cast<const QComboBox*>(w) != nullptr ||
         qobject_cast<const QTextEdit*>(w) != nullptr;
}

void buildControls(QMainWindow& window, TMainControls& c) {
  window.setObjectName(QStringLiteral("FRM_Main"));
  window.setMinimumWidth(kMinWidth);
  // The system menu and the close button; no minimise or maximise buttons.
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  auto* central = new QWidget(&window);
  window.setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(6, 6, 6, 0);
  layout->setSpacing(6);

  // The dictionary area.
  c.gbVocabList = new QGroupBox(EdStr(edstr::kGbVocabList), central);
  c.gbVocabList->setAccessibleName(EdStr(edstr::kGbVocabList));
  auto* vocabLayout = new QVBoxLayout(c.gbVocabList);
  vocabLayout->setContentsMargins(6, 4, 6, 6);
  c.pVocabList = new QWidget(c.gbVocabList);
  auto* listRow = new QHBoxLayout(c.pVocabList);
  listRow->setContentsMargins(0, 0, 0, 0);
  c.cbBaseList = new TBaseList(c.pVocabList);
  c.cbBaseList->SetSorted(true);
  c.cbBaseList->setAccessibleName(EdStr(edstr::kAccBaseList));
  SetHint(c.cbBaseList, edstr::kHintBaseList);
  // The numbers are the help contexts that HelpContextOf finds for F1. A control without its own
  // context falls back to the nearest parent that has one.
  SetHelpContext(c.cbBaseList, 3);
  c.bNewBase = NewButton(edstr::kCreate, edstr::kHintNewBase, 4, c.pVocabList);
  c.bEditBase = NewButton(edstr::kEdit, edstr::kHintEditBase, 5, c.pVocabList);
  c.bDeleteBase = NewButton(edstr::kDelete, edstr::kHintDeleteBase, 6, c.pVocabList);
  c.bEditBase->setAccessibleName(EdStr(edstr::kAccEditBase));
  c.bDeleteBase->setAccessibleName(EdStr(edstr::kAccDeleteBase));
  c.bEditBase->setEnabled(false);
  c.bDeleteBase->setEnabled(false);
  listRow->addWidget(c.cbBaseList, 1);
  listRow->addWidget(c.bNewBase);
  listRow->addWidget(c.bEditBase);
  listRow->addWidget(c.bDeleteBase);
  vocabLayout->addWidget(c.pVocabList);
  auto* names = new QGridLayout;
  names->setContentsMargins(0, 0, 0, 0);
  c.lCaptionName = NewLabel(edstr::kCaptionName, edstr::kHintName, c.gbVocabList);
  // The value labels start without a caption of their own and share the hint of their caption
  // label.
  c.lName = NewLabel("", edstr::kHintName, c.gbVocabList);
  c.lCaptionShortName = NewLabel(edstr::kCaptionShortName, edstr::kHintShortName, c.gbVocabList);
  c.lShortName = NewLabel("", edstr::kHintShortName, c.gbVocabList);
  c.lName->setAccessibleName(EdStr(edstr::kAccName));
  c.lShortName->setAccessibleName(EdStr(edstr::kAccShortName));
  // Selectable, so the dictionary's names can be copied from the labels.
  c.lName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  c.lShortName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  names->addWidget(c.lCaptionName, 0, 0);
  names->addWidget(c.lName, 0, 1);
  names->addWidget(c.lCaptionShortName, 1, 0);
  names->addWidget(c.lShortName, 1, 1);
  // Only the value column stretches, so the caption labels keep their natural width.
  names->setColumnStretch(1, 1);
  vocabLayout->addLayout(names);
  layout->addWidget(c.gbVocabList);

  // The entry area.
  c.gbWordList = new QGroupBox(EdStr(edstr::kGbWordList), central);
  c.gbWordList->setAccessibleName(EdStr(edstr::kGbWordList));
  auto* entryLayout = new QVBoxLayout(c.gbWordList);
  entryLayout->setContentsMargins(6, 4, 6, 6);
  auto* wordRow = new QHBoxLayout;
  c.cbWordList = new TTitleList(c.gbWordList);
  c.cbWordList->SetEditVisible(false);
  c.cbWordList->setAccessibleName(EdStr(edstr::kAccWordList));
  c.cbWordList->Edit->setAccessibleName(EdStr(edstr::kAccWordList));
  SetHint(c.cbWordList, edstr::kHintWordList);
  SetHint(c.cbWordList->Edit, edstr::kHintWordList);
  SetHelpContext(c.cbWordList, 7);
  c.bNewWord = NewButton(edstr::kInsert, edstr::kHintNewWord, 8, c.gbWordList);
  c.bUpdateWord = NewButton(edstr::kUpdate, edstr::kHintUpdateWord, 9, c.gbWordList);
  c.bDeleteWord = NewButton(edstr::kDelete, edstr::kHintDeleteWord, 10, c.gbWordList);
  c.bDeleteWord->setAccessibleName(EdStr(edstr::kAccDeleteWord));
  // All three entry commands start disabled.
  c.bNewWord->setEnabled(false);
  c.bUpdateWord->setEnabled(false);
  c.bDeleteWord->setEnabled(false);
  wordRow->addWidget(c.cbWordList, 1);
  wordRow->addWidget(c.bNewWord);
  wordRow->addWidget(c.bUpdateWord);
  wordRow->addWidget(c.bDeleteWord);
  entryLayout->addLayout(wordRow);

  c.pEntry = new QWidget(c.gbWordList);
  auto* pEntryLayout = new QVBoxLayout(c.pEntry);
  pEntryLayout->setContentsMargins(0, 0, 0, 0);
  c.sEntry = new QSplitter(Qt::Vertical, c.pEntry);
  // Neither view can be dragged down to zero height.
  c.sEntry->setChildrenCollapsible(false);
  c.sEntry->setAccessibleName(EdStr(edstr::kAccSplitter));
  c.reEntry = new TQuietRichEdit(c.sEntry);
  c.reEntry->setReadOnly(true);
  // The formatted view is read-only but selectable by mouse and keyboard, so its text can still be
  // copied.
  c.reEntry->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  c.reEntry->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  c.reEntry->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  c.reEntry->setAccessibleName(EdStr(edstr::kAccEntryView));
  SetHelpContext(c.reEntry, 11);
  c.reSource = new TQuietRichEdit(c.sEntry);
  // Source lines are shown unwrapped, with both scroll bars. Because rich text is not accepted, a
  // paste inserts plain text only.
  c.reSource->setLineWrapMode(QTextEdit::NoWrap);
  c.reSource->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  c.reSource->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  c.reSource->setAcceptRichText(false);
  c.reSource->setAccessibleName(EdStr(edstr::kAccSourceView));
  SetHelpContext(c.reSource, 12);
  c.sEntry->addWidget(c.reEntry);
  c.sEntry->addWidget(c.reSource);
  // An even split until showEvent applies the stored ratio.
  c.sEntry->setSizes({1, 1});
  pEntryLayout->addWidget(c.sEntry);
  entryLayout->addWidget(c.pEntry, 1);
  layout->addWidget(c.gbWordList, 1);

  // The fonts of the rendered views.
  c.lTitle = new QLabel(central);
  c.lBody = new QLabel(central);
  QFont titleFont(EdStr(edstr::kViewFont));
  titleFont.setPixelSize(12);
  titleFont.setBold(true);
  c.lTitle->setFont(titleFont);
  QFont bodyFont(EdStr(edstr::kViewFont));
  bodyFont.setPixelSize(12);
  c.lBody->setFont(bodyFont);
  c.lTitle->hide();
  c.lBody->hide();
  c.reSource->setFont(bodyFont);
  c.reEntry->setFont(bodyFont);

  // The phonetic keyboard below the views.
  c.pPhonetic = new QWidget(central);
  c.pPhonetic->setAccessibleName(EdStr(edstr::kAccPhonetic));
  auto* phoneticLayout = new QHBoxLayout(c.pPhonetic);
  phoneticLayout->setContentsMargins(0, 0, 0, 4);
  c.pPhoneticButtons = new TPhoneticKeyboard(c.pPhonetic);
  // The stretches on both sides centre the keyboard.
  phoneticLayout->addStretch();
  phoneticLayout->addWidget(c.pPhoneticButtons);
  phoneticLayout->addStretch();
  layout->addWidget(c.pPhonetic);

  // The status bar: the caret position and the hints.
  c.StatusPanel0 = new QLabel(&window);
  // Wide enough for a caret deep in a long source.
  c.StatusPanel0->setMinimumWidth(
      c.StatusPanel0->fontMetrics().horizontalAdvance(QStringLiteral("  000000 : 000000 ")));
  c.StatusPanel0->setAccessibleName(EdStr(edstr::kAccCaret));
  c.StatusPanel1 = new QLabel(&window);
  c.StatusPanel1->setMinimumWidth(50);
  c.StatusPanel1->setAccessibleName(EdStr(edstr::kAccHint));
  window.statusBar()->addWidget(c.StatusPanel0);
  // The hint panel takes the remaining width of the status bar.
  window.statusBar()->addWidget(c.StatusPanel1, 1);
  window.statusBar()->setSizeGripEnabled(true);

  // The entry area starts switched off. This runs after all its children exist, so each of them is
  // covered. The off state is also remembered on gbWordList, so a repeated call with false does
  // nothing.
  EnableControls(c.gbWordList, false);
}

void buildMenus(QMainWindow& window, TMainControls& c) {
  QMenu* service = window.menuBar()->addMenu(EdStr(edstr::kMenuService));
  c.miCompile = service->addAction(EdStr(edstr::kMenuCompile));
  SetHint(c.miCompile, edstr::kHintCompile);
  // Import and Export take their UTF-8 captions from the interchange strings, not from EdStr, and
  // get no hint.
  c.miImport = service->addAction(QString::fromUtf8(interchange_strings::kMenuImport));
  c.miExport = service->addAction(QString::fromUtf8(interchange_strings::kMenuExport));
  service->addSeparator();
  c.miOptions = service->addAction(EdStr(edstr::kMenuOptions));
  SetHint(c.miOptions, edstr::kHintOptions);
  QMenu* help = window.menuBar()->addMenu(EdStr(edstr::kMenuHelp));
  c.miContext = help->addAction(EdStr(edstr::kMenuContext));
  SetHint(c.miContext, edstr::kHintContext);
  help->addSeparator();
  c.miHomePage = help->addAction(EdStr(edstr::kMenuHomePage));
  SetHint(c.miHomePage, edstr::kHintHomePage);
  c.miAbout = help->addAction(EdStr(edstr::kMenuAbout));
  SetHint(c.miAbout, edstr::kHintAbout);
  // An application-wide F1 reaches the main window's help from any of its controls. Modal dialogs
  // are served by TDialogHelp instead.
  c.miContext->setShortcut(QKeySequence::HelpContents);
  c.miContext->setShortcutContext(Qt::ApplicationShortcut);
  // One context menu is shared by both rich edits. popupRichEdit records which view opened it.
  c.pmRichEdit = new QMenu(&window);
  c.miCut = c.pmRichEdit->addAction(EdStr(edstr::kMenuCut));
  c.miCopy = c.pmRichEdit->addAction(EdStr(edstr::kMenuCopy));
  c.miPaste = c.pmRichEdit->addAction(EdStr(edstr::kMenuPaste));
  c.miDelete = c.pmRichEdit->addAction(EdStr(edstr::kMenuDelete));
  c.pmRichEdit->addSeparator();
  c.miSelectAll = c.pmRichEdit->addAction(EdStr(edstr::kMenuSelectAll));
}

// Each button's accessible name is the shared prefix followed by the symbol on the button. This
// needs pPhoneticButtons, which buildControls creates.
void buildPhoneticKeyboard(TMainControls& c) {
  for (TSpeedButtonEx* button : c.pPhoneticButtons->Buttons()) {
    button->setAccessibleName(EdStr(edstr::kAccPhoneticButton) + button->text());
    SetHint(button, edstr::kHintPhonetic);
  }
}

}  // namespace

void BuildMainControls(QMainWindow& window, TMainControls& c) {
  // The menus and the keyboard use controls that buildControls creates, so it must run first.
  buildControls(window, c);
  buildMenus(window, c);
  buildPhoneticKeyboard(c);
}

// The context is stored as a dynamic property, so any widget can carry one without a subclass.
void SetHelpContext(QWidget* widget, int context) { widget->setProperty(kHelpContext, context); }

// Example: lName has no context, and neither do gbVocabList, the central widget or the window, so
// the result is 0. The viewport inside reSource resolves to reSource's 12. A context explicitly
// set to 0 also stops the search.
int HelpContextOf(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    const QVariant context = widget->property(kHelpContext);
    if (context.isValid()) return context.toInt();
  }
  return 0;
}

void EnableControls(QWidget* root, bool on) {
  // The state is remembered on the root: walking every child again for the
  // same state is what made a keystroke cost milliseconds.
  const QVariant was = root->property("controlsOn");
  // The first call on a root finds no property and always proceeds.
  if (was.isValid() && was.toBool() == on) return;
  root->setProperty("controlsOn", on);
  // An enclosing root no longer knows the state of its whole tree.
  for (QWidget* up = root->parentWidget(); up != nullptr; up = up->parentWidget())
    if (up->property("controlsOn").isValid()) up->setProperty("controlsOn", QVariant());
  root->setEnabled(on);
  // Edit controls take the application's Base colour when on and its Button colour when off. Every
  // other widget is enabled or disabled.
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
  // findChildren is recursive, so every descendant is visited, not only the direct children.
  for (QWidget* child : root->findChildren<QWidget*>()) {
    // The scroll bars and viewports of an edit belong to it.
    const QWidget* parent = child->parentWidget();
    bool insideEdit = false;
    // Walks from the child's parent up to the root. Any edit control on the way marks the child as
    // part of that edit, as with reSource's viewport and scroll bars, and it is left alone.
    for (; parent != nullptr && parent != root; parent = parent->parentWidget())
      if (IsEditControl(parent)) insideEdit = true;
    if (!insideEdit) apply(child);
    // A nested root gets the new state recorded, so a later call on it with the same value is
    // rightly skipped.
    if (child->property("controlsOn").isValid()) child->setProperty("controlsOn", on);
  }
}

QString OneCharsetText(const std::u16string& text) {
  // The text is converted to the bytes of one character set and read back through that set's code
  // page. The label therefore shows only what survived the conversion.
  const TOneCharsetText one = WideToOneCharset(text);
  return Wide(CodePageToWide(static_cast<uint16_t>(CharsetCodePage(one.Charset, 1252)), one.Bytes));
}

bool Ask(const char* question) {
  // The box has no owner window. Any answer other than Yes gives false.
  return MessageBox(0, question, edstr::kConfirmation, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The QString goes through UTF-8 to the char* overload.
bool Ask(const QString& question) { return Ask(question.toUtf8().constData()); }

void Tell(const QString& text, unsigned icon) {
  MessageBox(0, text.toStdString(), edstr::kProductName, MB_OK | icon);
}

bool MaybeDiscardSource(TEntryViews& views) {
  // Nothing typed means nothing to lose, so no question is asked.
  if (!views.SourceTyped()) return true;
  if (!Ask(edstr::kDiscardSource)) return false;
  views.DiscardTyping();
  return true;
}

void ReportException(std::exception_ptr error) {
  try {
    // Rethrowing lets the handlers below choose by the exception's type. ERemote and EAbort come
    // before std::exception, so their own handling wins even if they derive from it.
    std::rethrow_exception(error);
  } catch (const ERemote& e) {
    // The service's own message box has no display: the editor shows it.
    MessageBox(0, e.what(), edstr::kServiceCaption, MB_OK | MB_ICONERROR);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    MessageBox(0, e.what(), edstr::kProductName, MB_OK | MB_ICONERROR);
  } catch (...) {
    // Anything that is not a std::exception gets a fixed message.
    MessageBox(0, edstr::kUnknownError, edstr::kProductName, MB_OK | MB_ICONERROR);
  }
}

// As a filter on the application, it sees every key event of every object before delivery,
// including those inside modal dialogs.
TDialogHelp::TDialogHelp(QObject* owner) : QObject(owner) { qApp->installEventFilter(this); }

bool TDialogHelp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
    QWidget* modal = QApplication::activeModalWidget();
    // Without a modal widget the key is passed on, and the main window's F1 shortcut handles it.
    if (modal != nullptr) {
      QWidget* focus = QApplication::focusWidget();
      // The focus widget may be missing or belong to another window. The dialog's own last-focused
      // widget is used then.
      if (focus == nullptr || focus->window() != modal) focus = modal->focusWidget();
      const int context = HelpContextOf(focus);
      ShowHelp(context != 0 ? context : HelpContextOf(modal), modal);
      // Consuming the key keeps the dialog and its controls from handling F1 as well.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}
