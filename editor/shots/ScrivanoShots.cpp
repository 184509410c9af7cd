// scrivano-shots: renders the editor's windows to PNG files, for the manual
// and the README, and so that their look can be checked by eye.
//
//   scrivano-shots OUTPUT-FOLDER SAMPLE.qds
//
// Compiles the sample source into a private data folder through a private
// service, opens the main window on it at an entry with a phonetic
// transcription, and writes main.png, main-dpr2.png (device pixel ratio 2),
// titles.png (the title list dropped down), options.png, progress.png (a
// compile's progress), about.png, dictionary-new.png and dictionary-edit.png
// (the dictionary dialog) and updates.png (one pending update of each kind). Runs on any Qt
// platform; `make screenshots` uses "offscreen".
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "client/CompileCommand.h"
#include "controls/BaseList.h"
#include "controls/QuietControls.h"
#include "controls/UpdatesView.h"
#include "controls/WordComboBox.h"
#include "editor/About.h"
#include "editor/MainForm.h"
#include "editor/NewVocab.h"
#include "editor/Options.h"
#include "editor/Progress.h"
#include "editor/Settings.h"
#include "editor/Updates.h"
#include "editor/VersionInfo.h"
#include "platform/MessageBox.h"
#include "tests/support/RuntimeFolder.h"

namespace {

class TQuietProgress : public TCompileProgress {
 public:
  void Show(const std::string&) override {}
  void Info(const std::string&) override {}
  void Step(int32_t, int32_t, bool& abort) override { abort = false; }
  void Hide() override {}
};

// Lets pending events (posted events, layout, the link) run for a moment.
void Settle(int ms = 150) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A widget as its window shows it, at `ratio` device pixels per pixel.
QImage Shot(QWidget* widget, qreal ratio) {
  QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(widget->palette().color(QPalette::Window));
  QPainter painter(&image);
  widget->render(&painter);
  return image;
}

void Save(const QImage& image, const QString& folder, const char* name) {
  const QString path = folder + u'/' + QString::fromUtf8(name);
  if (!image.save(path)) throw std::runtime_error("cannot write " + path.toStdString());
  std::printf("%s\n", path.toLocal8Bit().constData());
}

void Type(TFRM_Main& main, const QString& text) {
  main.Controls().cbWordList->Edit->setFocus();
  main.Controls().cbWordList->Edit->selectAll();
  main.Controls().cbWordList->Edit->insert(text);
  Settle(400);
}

void SetSource(TFRM_Main& main, const QString& text) {
  main.Controls().reSource->selectAll();
  main.Controls().reSource->insertPlainText(text);
}

int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scrivano-shots OUTPUT-FOLDER SAMPLE.qds\n");
    return 2;
  }
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scrivano-shots: %s\n", e.what());
    return 1;
  }
}

namespace {

int Run(int argc, char** argv) {
  test_support::TRuntimeFolder runtime("scrivano-shots");
  QTemporaryDir data;
  QTemporaryDir config;
  qputenv("DICORUM_DATA", data.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  ReadVersionInfo();
  LoadSettings();

  {
    TFRM_Main main(QCoreApplication::applicationFilePath().toStdString());
    if (!main.Session().Client() || main.Session().Client()->VocabMan == nullptr) return 1;
    TQuietProgress quiet;
    CompileSource(*main.Session().Client()->VocabMan, argv[2], u"", quiet);
    // The list is filled at start; the sample was compiled after it.
    main.Controls().cbBaseList->FillFromSet(main.Session().BaseSet());
    main.Controls().cbBaseList->setCurrentIndex(0);
    main.Browser().QueueOpenChosen();
    main.resize(640, 600);
    main.show();
    Settle();
    Type(main, QStringLiteral("water"));
    main.Controls().reSource->setFocus();
    Settle();
    Save(Shot(&main, 1), folder, "main.png");
    Save(Shot(&main, 2), folder, "main-dpr2.png");

    // The title list dropped down, drawn over the window where it drops.
    Type(main, QStringLiteral("ca"));
    main.Controls().cbWordList->DropDown();
    Settle();
    QImage titles = Shot(&main, 1);
    {
      QPainter painter(&titles);
      TWordList* list = main.Controls().cbWordList->List;
      const QPoint at = main.mapFromGlobal(list->mapToGlobal(QPoint(0, 0)));
      painter.drawImage(at, Shot(list, 1));
    }
    Save(titles, folder, "titles.png");
    main.Controls().cbWordList->CloseUp();

    TFRM_Options options(Settings(), &main);
    options.show();
    Settle();
    Save(Shot(&options, 1), folder, "options.png");
    options.hide();

    ShowProgress(QStringLiteral("Compiling dictionary"));
    SetProgressInfo(QStringLiteral("Creating word list"));
    SetProgress(0.42F);
    Settle();
    Save(Shot(ProgressWindow(), 1), folder, "progress.png");
    HideProgress();

    TFRM_About about(VersionInfo(), &main);
    about.show();
    Settle();
    Save(Shot(&about, 1), folder, "about.png");
    about.hide();

    TFRM_NewVocab create(&main);
    create.show();
    Settle();
    create.eName->setFocus();
    create.FollowShortName = create.FollowFileName = true;
    create.eName->setText(QStringLiteral("English-German Basic"));
    create.cbBodyLocale->setCurrentIndex(create.cbBodyLocale->findData(1031));
    create.mDescription->setPlainText(QStringLiteral("Everyday words for beginners."));
    Settle();
    Save(Shot(&create, 1), folder, "dictionary-new.png");
    create.hide();
    TFRM_NewVocab edit(&main);
    edit.LoadBase(main.CurrentBase());
    edit.show();
    Settle();
    Save(Shot(&edit, 1), folder, "dictionary-edit.png");
    edit.hide();

    // One pending update of each kind.
    Type(main, QStringLiteral("zebra"));
    SetSource(main, QStringLiteral("<g>n</g> \u0437\u0435\u0431\u0440\u0430"));
    main.Controls().bNewWord->click();
    Type(main, QStringLiteral("water"));
    SetSource(main,
              main.Controls().reSource->toPlainText() +
                  QStringLiteral(
                      " <sm><tl>fresh water</tl> \\_\u2014 "
                      "\u043f\u0440\u0435\u0441\u043d\u0430\u044f \u0432\u043e\u0434\u0430</sm>"));
    main.Controls().bUpdateWord->click();
    Type(main, QStringLiteral("book"));
    main.Controls().bDeleteWord->click();
    main.Entries().UpdatesWindow()->lvUpdates->setCurrentRow(2);
    Settle();
    Save(Shot(main.Entries().UpdatesWindow(), 1), folder, "updates.png");
    SetMessageBoxHandler(
        [](HWND, const std::string&, const std::string&, unsigned) { return IDYES; });
    main.Entries().DiscardUpdates();
  }
  return 0;
}

}  // namespace
