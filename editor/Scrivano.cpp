// Scrivano, the dictionary editor. Reads its settings, then either writes the
// list of languages ("/l") and ends, or opens its main window, which starts
// or finds the service, and saves its settings when the window has closed.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstring>
#include <optional>

#include "editor/AppIcon.h"
#include "editor/EditorStrings.h"
#include "editor/LanguageList.h"
#include "editor/MainForm.h"
#include "editor/Settings.h"
#include "editor/VersionInfo.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/QtLinkHook.h"

namespace {

// Qt's loop must never see an exception: one that leaves an event handler is
// reported here, and the loop goes on.
class TScrivanoApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      ReportException(std::current_exception());
      return false;
    }
  }
};

// The message box of the editor: a modal Qt dialog over the active window.
// Asked from inside a link call (whether to wait for a silent service), only
// the box's own events run while it waits (platform/QtLinkHook.h).
int ShowMessageBox(HWND, const std::string& text, const std::string& caption, unsigned flags) {
  QMessageBox box(QApplication::activeWindow());
  std::optional<TLinkGuard::TAllow> allow;
  if (LinkDepth() > 0) allow.emplace(&box);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  switch (flags & 0xF0U) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  switch (flags & 0x0FU) {
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    case QMessageBox::Cancel:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

}  // namespace

int main(int argc, char** argv) {
  TScrivanoApplication app(argc, argv);
  QApplication::setApplicationName(EdStr(edstr::kProductName));
  QApplication::setOrganizationName(EdStr(edstr::kOrganisation));
  QApplication::setWindowIcon(ScrivanoIcon());
  ReadVersionInfo();
  Settings().SourceDir = ProgramFolder();
  const bool languages = argc > 1 && std::strcmp(argv[1], edstr::kLanguagesSwitch) == 0;
  // What the settings have to say is shown in a box, except when the list of
  // languages is written (no window opens then: standard error has it).
  if (!languages) SetMessageBoxHandler(ShowMessageBox);
  LoadSettings();
  if (languages) {
    try {
      WriteLanguageList(ProgramFolder() + EdStr(edstr::kLanguagesFile));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    return 0;
  }
  TQtLinkHook hook;
  hook.SetErrorHandler(ReportException);
  int code = 0;
  {
    TFRM_Main main(QCoreApplication::applicationFilePath().toStdString());
    main.show();
    code = QApplication::exec();
  }
  SaveSettings();
  return code;
}
