// Help: the manual is found beside the programs of the build tree, has a
// section for every help context, and the help window opens it at the
// section asked for (or at its top), with a clear text when it is missing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTextBrowser>
#include <QToolButton>
#include <memory>

#include "editor/About.h"
#include "editor/AppIcon.h"
#include "editor/HelpWindow.h"

namespace {

QSet<int> manualAnchors() {
  QFile file(ManualPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString html = QString::fromUtf8(file.readAll());
  QSet<int> anchors;
  static const QRegularExpression id(QStringLiteral("id=\"context-(\\d+)\""));
  for (const QRegularExpressionMatch& m : id.globalMatch(html))
    anchors.insert(m.captured(1).toInt());
  return anchors;
}

class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = THelpWindow::Instance();
    window_->resize(640, 360);
  }
  void TearDown() override { window_->hide(); }
  THelpWindow* window_ = nullptr;
};

TEST(Manual, IsFoundBesideTheProgramsOfTheBuildTree) {
  const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                           "/../share/doc/scrivano/manual/index.html");
  EXPECT_EQ(ManualPath(), expected);
  ASSERT_FALSE(ManualCandidates().isEmpty());
  EXPECT_EQ(ManualCandidates().first(), expected);
}

TEST(Manual, HasASectionForEveryHelpContext) {
  const QSet<int> anchors = manualAnchors();
  ASSERT_FALSE(anchors.isEmpty());
  for (int context : kHelpContexts)
    EXPECT_TRUE(anchors.contains(context)) << "no id=\"context-" << context << "\"";
  EXPECT_TRUE(anchors.contains(TFRM_About::HelpContext));
}

TEST_F(Help, OpensTheManualAtTheSectionOfAContext) {
  ShowHelp(7);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->windowTitle(), "Scrivano Help");
  EXPECT_EQ(window_->Browser->source().toLocalFile(), ManualPath());
  EXPECT_EQ(window_->Browser->source().fragment(), "context-7");
  // The section lies well below the top of the page.
  EXPECT_GT(window_->Browser->verticalScrollBar()->value(), 0);
}

TEST_F(Help, UnknownContextOpensTheTop) {
  ShowHelp(12);
  ShowHelp(9999);
  EXPECT_EQ(window_->Browser->source().toLocalFile(), ManualPath());
  EXPECT_FALSE(window_->Browser->source().hasFragment());
  EXPECT_EQ(window_->Browser->verticalScrollBar()->value(), 0);
}

TEST_F(Help, OneWindowServesTheProcess) {
  ShowHelp(3);
  ShowHelp(24);
  EXPECT_EQ(THelpWindow::Instance(), window_);
  EXPECT_EQ(window_->Browser->source().fragment(), "context-24");
  // Back returns to the section shown before; Home to the top.
  ASSERT_TRUE(window_->bBack->isEnabled());
  window_->bBack->click();
  EXPECT_EQ(window_->Browser->source().fragment(), "context-3");
  window_->bHome->click();
  EXPECT_FALSE(window_->Browser->source().hasFragment());
}

TEST_F(Help, MissingManualIsExplainedInTheWindow) {
  window_->Open(QStringLiteral("/nonexistent/manual/index.html"), 7);
  const QString text = window_->Browser->toPlainText();
  EXPECT_TRUE(text.contains("The user manual was not found at")) << text.toStdString();
  EXPECT_TRUE(text.contains(ManualCandidates().first())) << text.toStdString();
  EXPECT_FALSE(window_->bHome->isEnabled());
}

// Help belongs to the window it is asked from and goes with it; a help
// window left open never keeps the program running.
TEST(HelpOwner, IsTheMainWindowOrAModalDialogAndHelpGoesWithIt) {
  auto main = std::make_unique<QWidget>();
  auto* title = new QLineEdit(main.get());
  auto* dialog = new QDialog(main.get());
  auto* field = new QLineEdit(dialog);
  ShowHelp(24, field);
  const QPointer<THelpWindow> help = THelpWindow::Instance();
  EXPECT_EQ(help->parentWidget(), main.get()) << "a dialog that is not modal";
  EXPECT_TRUE(help->isWindow());
  EXPECT_TRUE(help->isVisible());
  EXPECT_FALSE(help->testAttribute(Qt::WA_QuitOnClose));
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
  ShowHelp(25, field);
  EXPECT_EQ(help->parentWidget(), dialog) << "a modal dialog";
  EXPECT_TRUE(help->isVisible());
  dialog->hide();
  ShowHelp(7, title);
  EXPECT_EQ(help->parentWidget(), main.get());
  EXPECT_EQ(help->Browser->source().fragment(), "context-7");
  main.reset();
  EXPECT_TRUE(help.isNull()) << "the help window outlived its main window";
}

TEST(AppIcon, ComesFromTheProgramsResources) {
  const QIcon icon = ScrivanoIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixmap(256, 256).size(), QSize(256, 256));
}

}  // namespace
