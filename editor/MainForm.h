// The editor's main window: the list of dictionaries, the title list, the
// formatted and the source view of the current entry, the entry commands, the
// phonetic keyboard, the menus and the status bar. It owns the connection to
// the service, the editor's base set and current dictionary, and the editor
// callback object.
//
// Two private events drive it. WM_BASECHANGED opens the dictionary chosen in
// the list; WM_ENTRYCHANGED shows the entry of the title list's text. Both
// are posted (they run after the current handler), and both first process
// pending events and drop a second event of their kind that arrives while
// they run.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <exception>
#include <memory>
#include <string>

#include "client/BaseClientUnit.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QWidget;
class TBaseList;
class TEditorServer;
class TFRM_Updates;
class TQuietRichEdit;
class TSpeedButtonEx;
class TTitleList;
struct TRenderFont;

// The private events of the main window.
inline constexpr QEvent::Type WM_BASECHANGED = static_cast<QEvent::Type>(QEvent::User + 101);
inline constexpr QEvent::Type WM_ENTRYCHANGED = static_cast<QEvent::Type>(QEvent::User + 102);

// The kinds of the entry commands (and of pending updates).
enum TUpdateKind : uint8_t { ukInsert = 0, ukUpdate = 1, ukDelete = 2 };

class TFRM_Main : public QMainWindow {
  Q_OBJECT

 public:
  // The number of phonetic buttons and the delay of the source preview.
  static constexpr int kPhoneticButtons = 44;
  static constexpr int kPreviewDelay = 1000;

  // Builds the window and connects to the service started from the folder
  // of `programPath` (the editor's own path). An error of a step after the
  // controls exist is reported, and the window opens in the state reached.
  explicit TFRM_Main(const std::string& programPath, QWidget* parent = nullptr);
  ~TFRM_Main() override;

  // The connection to the service, the main base set and the dictionary
  // chosen in the list (null before the connection or without one).
  std::unique_ptr<TBaseClient> Client;
  std::unique_ptr<TEditorServer> EditorServer;
  TVocabBaseSet* BaseSet = nullptr;
  TVocabCursor* Cursor = nullptr;
  TVocabBase* CurrentBase = nullptr;
  // The window of pending updates while there is one.
  QPointer<TFRM_Updates> Updates;

  QGroupBox* gbVocabList;
  QWidget* pVocabList;
  TBaseList* cbBaseList;
  QPushButton* bNewBase;
  QPushButton* bEditBase;
  QPushButton* bDeleteBase;
  QLabel* lCaptionName;
  QLabel* lName;
  QLabel* lCaptionShortName;
  QLabel* lShortName;
  QGroupBox* gbWordList;
  TTitleList* cbWordList;
  QPushButton* bNewWord;
  QPushButton* bUpdateWord;
  QPushButton* bDeleteWord;
  QWidget* pEntry;
  TQuietRichEdit* reEntry;
  QSplitter* sEntry;
  TQuietRichEdit* reSource;
  QLabel* lTitle;
  QLabel* lBody;
  QWidget* pPhonetic;
  QWidget* pPhoneticButtons;
  std::array<TSpeedButtonEx*, kPhoneticButtons> SpeedButtons{};
  QLabel* StatusPanel0;
  QLabel* StatusPanel1;
  QMenu* pmRichEdit;
  QAction* miCompile;
  QAction* miOptions;
  QAction* miContext;
  QAction* miHomePage;
  QAction* miAbout;
  QAction* miCut;
  QAction* miCopy;
  QAction* miPaste;
  QAction* miDelete;
  QAction* miSelectAll;
  // The source preview (one shot, restarted by every change of the source).
  QTimer PreviewTimer;

  // Enables or disables `root` and the controls below it. Edit boxes, combo
  // boxes and rich edits keep their own enabled state and show it by their
  // colour instead: the window colour when on, the button face when off.
  static void EnableControls(QWidget* root, bool on);

  // The entry commands (kind 0 insert, 1 update, 2 delete).
  void EntryCommand(TUpdateKind kind);
  // Parses the source view into the body form; raises EParser for source
  // errors and an Exception for a dictionary of another version.
  std::u16string ParseEntry();
  // Shows the parsed source in the formatted view, or the source error.
  void Preview();
  // The help context of `widget` or of the nearest of its parents that has
  // one; 0 for none.
  static int HelpContextOf(const QWidget* widget);

  // The handlers of the updates window: discard asks first (false when the
  // user keeps them); apply sends them to the current dictionary.
  bool DiscardUpdates();
  void ApplyUpdates();
  // The compile command on a chosen source file: remembers its folder and
  // compiles it into the service's folder under the progress window.
  void CompileFile(const QString& file);
  // The editor callback object's request: choose `fileName` in the list and
  // go to `title`.
  void ShowEntry(const std::string& fileName, const std::u16string& title);

 signals:
  // After WM_ENTRYCHANGED has shown an entry (for those that wait for it).
  void EntryShown();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private slots:
  void cbBaseListIndexChange();
  void cbWordListChange();
  void bNewBaseClick();
  void bEditBaseClick();
  void bDeleteBaseClick();
  void reSourceChange();
  void PreviewTimerTimer();
  void sEntryMoved();
  void SpeedButtonClick();
  void miCompileClick();
  void miOptionsClick();
  void miContextClick();
  void miHomePageClick();
  void miAboutClick();

 private:
  void buildControls();
  void buildMenus();
  void buildPhoneticKeyboard();
  void connectService(const std::string& programPath);
  void baseChanged();
  void entryChanged();
  void showCaretPosition();
  void storeWindowRect();
  void popupRichEdit(TQuietRichEdit* view, const QPoint& at);
  void showParseError(const std::string& message, int row, int startCol, int endCol);
  TRenderFont titleFont() const;
  // The progress handler of applying updates; the callback object's handler.
  void progress(void* sender, int32_t position, int32_t total, bool& abort);
  void editorShowEntry(TNotifyObject* sender, const std::string& fileName,
                       const std::u16string& title);
  TRenderFont bodyFont() const;

  bool loading_ = true;
  bool splitter_placed_ = false;
  TQuietRichEdit* popup_view_ = nullptr;
};

// The process's exception report: an error of the service (ERemote) in a
// message box captioned "Dicorum", any other error in one captioned with the
// program's name; silent aborts (EAbort) are not shown.
void ReportException(std::exception_ptr error);

// A dictionary's name as the name labels show it: converted to one character
// set (the first character that belongs to a particular set fixes it; others
// become '?').
QString OneCharsetText(const std::u16string& text);
