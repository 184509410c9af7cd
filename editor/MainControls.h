// The controls of the main window, built in one place, and the small helpers
// that the editor's windows share: hints, help contexts, enabling a group of
// controls, questions and messages, the error report.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <exception>
#include <string>

class QAction;
class QGroupBox;
class QLabel;
class QMainWindow;
class QMenu;
class QPushButton;
class QSplitter;
class QWidget;
class TBaseList;
class TEntryViews;
class TQuietRichEdit;
class TPhoneticKeyboard;
class TTitleList;

// The controls of the main window (owned by the window).
struct TMainControls {
  static constexpr int kPhoneticButtons = 44;

  QGroupBox* gbVocabList = nullptr;
  QWidget* pVocabList = nullptr;
  TBaseList* cbBaseList = nullptr;
  QPushButton* bNewBase = nullptr;
  QPushButton* bEditBase = nullptr;
  QPushButton* bDeleteBase = nullptr;
  QLabel* lCaptionName = nullptr;
  QLabel* lName = nullptr;
  QLabel* lCaptionShortName = nullptr;
  QLabel* lShortName = nullptr;
  QGroupBox* gbWordList = nullptr;
  TTitleList* cbWordList = nullptr;
  QPushButton* bNewWord = nullptr;
  QPushButton* bUpdateWord = nullptr;
  QPushButton* bDeleteWord = nullptr;
  QWidget* pEntry = nullptr;
  TQuietRichEdit* reEntry = nullptr;
  QSplitter* sEntry = nullptr;
  TQuietRichEdit* reSource = nullptr;
  QLabel* lTitle = nullptr;
  QLabel* lBody = nullptr;
  QWidget* pPhonetic = nullptr;
  TPhoneticKeyboard* pPhoneticButtons = nullptr;
  QLabel* StatusPanel0 = nullptr;
  QLabel* StatusPanel1 = nullptr;
  QMenu* pmRichEdit = nullptr;
  QAction* miCompile = nullptr;
  QAction* miImport = nullptr;
  QAction* miExport = nullptr;
  QAction* miOptions = nullptr;
  QAction* miContext = nullptr;
  QAction* miHomePage = nullptr;
  QAction* miAbout = nullptr;
  QAction* miCut = nullptr;
  QAction* miCopy = nullptr;
  QAction* miPaste = nullptr;
  QAction* miDelete = nullptr;
  QAction* miSelectAll = nullptr;
};

// Builds the controls, the menus and the phonetic keyboard of `window` into
// `c` (no signal is connected here).
void BuildMainControls(QMainWindow& window, TMainControls& c);

// Enables or disables `root` and the controls below it. Edit boxes, combo
// boxes and rich edits keep their own enabled state and show it by their
// colour instead: the window colour when on, the button face when off.
// Nothing is touched when `root` is already in that state.
void EnableControls(QWidget* root, bool on);
// The help context of `widget` or of the nearest of its parents that has one;
// 0 for none.
int HelpContextOf(const QWidget* widget);
void SetHelpContext(QWidget* widget, int context);

// The process's exception report: an error of the service (ERemote) in a
// message box captioned "Dicorum", any other error in one captioned with the
// program's name; silent aborts (EAbort) are not shown.
void ReportException(std::exception_ptr error);

// Runs a handler; what it raises is reported, as the application would.
template <class Handler>
void Guarded(Handler handler) {
  try {
    handler();
  } catch (...) {
    ReportException(std::current_exception());
  }
}

// The editor's questions and messages (in the process's message box): Ask
// answers true for "Yes"; Tell shows `text` with `icon` (an MB_ICON* flag).
bool Ask(const char* question);
bool Ask(const QString& question);
void Tell(const QString& text, unsigned icon);

// Asks before typed source is thrown away: true when nothing was typed or
// the person gives it up (the views forget it then), false to keep it.
bool MaybeDiscardSource(TEntryViews& views);

// A dictionary's name as the name labels show it: converted to one character
// set (the first character that belongs to a particular set fixes it; others
// become '?').
QString OneCharsetText(const std::u16string& text);

// F1 in a modal dialog, which the main window's shortcut cannot reach: the
// help of the focused field, else of the dialog. Lives as a child of `owner`.
class TDialogHelp : public QObject {
 public:
  explicit TDialogHelp(QObject* owner);
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Sets a flag for the life of a scope (the guards against re-entry).
class TScopedFlag {
 public:
  explicit TScopedFlag(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~TScopedFlag() { flag_ = was_; }
  TScopedFlag(const TScopedFlag&) = delete;
  TScopedFlag& operator=(const TScopedFlag&) = delete;

 private:
  bool& flag_;
  bool was_;
};
