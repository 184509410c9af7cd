// The help window: a text browser over the manual with Back, Forward and
// Home, and the lookup of the manual beside the programs.
#include "editor/HelpWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/AppIcon.h"

namespace {

constexpr char kCaption[] = "Scrivano Help";
constexpr char kInstalledManual[] = "/../share/doc/scrivano/manual/index.html";

// Whether the manual at `path` has the anchor `anchor`.
bool hasAnchor(const QString& path, const QString& anchor) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray needle = "id=\"" + anchor.toUtf8() + '"';
  return file.readAll().contains(needle);
}

QPointer<THelpWindow> instance;

}  // namespace

QString HelpAnchor(int context) { return QStringLiteral("context-%1").arg(context); }

QStringList ManualCandidates() {
  QStringList candidates{QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         QString::fromUtf8(kInstalledManual))};
#ifdef SCRIVANO_SOURCE_MANUAL
  candidates << QDir::cleanPath(QString::fromUtf8(SCRIVANO_SOURCE_MANUAL));
#endif
  return candidates;
}

QString ManualPath() {
  for (const QString& candidate : ManualCandidates())
    if (QFileInfo(candidate).isFile()) return candidate;
  return {};
}

THelpWindow::THelpWindow() : QWidget(nullptr) {
  // A help window left open must not keep the program running.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QString::fromUtf8(kCaption));
  setWindowIcon(ScrivanoIcon());
  resize(760, 600);

  bBack = new QToolButton(this);
  bBack->setText(tr("Back"));
  bBack->setEnabled(false);
  bForward = new QToolButton(this);
  bForward->setText(tr("Forward"));
  bForward->setEnabled(false);
  bHome = new QToolButton(this);
  bHome->setText(tr("Home"));
  Browser = new QTextBrowser(this);
  Browser->setOpenExternalLinks(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(bBack);
  buttons->addWidget(bForward);
  buttons->addWidget(bHome);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(Browser);

  connect(bBack, &QToolButton::clicked, Browser, &QTextBrowser::backward);
  connect(bForward, &QToolButton::clicked, Browser, &QTextBrowser::forward);
  connect(bHome, &QToolButton::clicked, this, [this] {
    if (home_.isValid()) Browser->setSource(home_);
  });
  connect(Browser, &QTextBrowser::backwardAvailable, bBack, &QToolButton::setEnabled);
  connect(Browser, &QTextBrowser::forwardAvailable, bForward, &QToolButton::setEnabled);
}

THelpWindow* THelpWindow::Instance() {
  if (!instance) {
    instance = new THelpWindow;
    // Until it is opened over a window it has no parent: it goes when the
    // program ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, instance.data(),
                     [] { delete instance.data(); });
  }
  return instance.data();
}

void THelpWindow::Open(const QString& manual, int context) {
  if (manual.isEmpty() || !QFileInfo(manual).isFile()) {
    home_ = QUrl();
    bHome->setEnabled(false);
    showNotFound();
    return;
  }
  home_ = QUrl::fromLocalFile(manual);
  bHome->setEnabled(true);
  QUrl target = home_;
  // A context without a section opens the top of the manual.
  const QString anchor = HelpAnchor(context);
  if (hasAnchor(manual, anchor)) target.setFragment(anchor);
  Browser->setSource(target);
  if (!target.hasFragment()) Browser->verticalScrollBar()->setValue(0);
}

void THelpWindow::showNotFound() {
  QString places;
  for (const QString& candidate : ManualCandidates())
    places += QStringLiteral("<li><code>%1</code></li>").arg(candidate.toHtmlEscaped());
  Browser->setHtml(QStringLiteral("<h2>%1</h2><p>The user manual was not found at:</p><ul>%2</ul>"
                                  "<p>Install the program with <code>cmake --install</code>, or "
                                  "run it from its build folder.</p>")
                       .arg(QString::fromUtf8(kCaption), places));
}

void ShowHelp(int context, QWidget* parent) {
  THelpWindow* window = THelpWindow::Instance();
  if (parent != nullptr) {
    // Its owner is the main window, also when help is asked from a dialog;
    // a modal dialog blocks every window but its own, so help asked from
    // one belongs to that dialog.
    QWidget* owner = parent->window();
    if (!owner->isModal())
      while (owner->parentWidget() != nullptr) owner = owner->parentWidget()->window();
    if (window->parentWidget() != owner) window->setParent(owner, Qt::Window);
  }
  const bool first = !window->isVisible();
  window->Open(ManualPath(), context);
  if (first && parent != nullptr) {
    const QRect over = parent->window()->frameGeometry();
    window->move(over.center() - window->rect().center());
  }
  window->show();
  window->raise();
  window->activateWindow();
}
