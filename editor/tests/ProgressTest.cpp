// The progress window, driven as a person would: "Stop" clicked with the
// mouse, the other windows dead while it is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "editor/Progress.h"

namespace {

// A stand-in for one of the editor's windows: a button that counts clicks.
struct Window {
  QWidget form;
  // The form is the button's parent, so the button is destroyed along with the form.
  QPushButton* button = new QPushButton(QStringLiteral("Go"), &form);
  // The spy is declared after the button, so the button already exists when the spy connects to
  // it.
  QSignalSpy clicks{button, &QPushButton::clicked};
  Window() { form.show(); }
};

// Counts the top-level progress windows, so a nested show can be proven not to create a second
// one.
int progressWindows() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    n += qobject_cast<TFRM_Progress*>(w) != nullptr;
  return n;
}

TEST(Progress, StopClickedAnswersAbortUntilTheNextShow) {
  ShowProgress(QStringLiteral("Compiling dictionary"));
  TFRM_Progress* form = ProgressWindow();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Compiling dictionary"));
  EXPECT_EQ(form->lInfo->text(), QStringLiteral("Reading"));
  EXPECT_EQ(form->Button1->text(), QStringLiteral("Stop"));
  // The maximum equals the bar's width in pixels, so each unit is one pixel.
  EXPECT_EQ(form->gProgress->maximum(), form->gProgress->width());
  EXPECT_EQ(form->gProgress->value(), 0);
  SetProgressInfo(QStringLiteral("Syntax checking"));
  EXPECT_EQ(form->lInfo->text(), QStringLiteral("Syntax checking"));

  EXPECT_FALSE(ReportProgress(1, 2));
  // With 1 of 2, a bar 200 pixels wide reads 100.
  EXPECT_EQ(form->gProgress->value(), form->gProgress->width() / 2);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  EXPECT_TRUE(StopRequested());
  // Once Stop is clicked, every report answers true (abort).
  EXPECT_TRUE(ReportProgress(3, 4));
  const int before = form->gProgress->value();
  EXPECT_TRUE(ReportProgress(9, 0));  // total 0: no move, still the answer
  EXPECT_EQ(form->gProgress->value(), before);

  HideProgress();
  EXPECT_EQ(ProgressWindow(), nullptr);
  // The stop request outlives HideProgress, and only the next ShowProgress clears it.
  EXPECT_TRUE(StopRequested());
  ShowProgress(QStringLiteral("Updating dictionary"));
  EXPECT_FALSE(StopRequested());
  EXPECT_FALSE(ReportProgress(0, 0));
  HideProgress();
}

TEST(Progress, StopByKeyboardAndByClosingTheWindow) {
  ShowProgress(QStringLiteral("Compiling dictionary"));
  TFRM_Progress* form = ProgressWindow();
  ASSERT_NE(form, nullptr);
  form->Button1->setFocus();
  QTest::keyClick(form->Button1, Qt::Key_Space);
  EXPECT_TRUE(StopRequested());

  ShowProgress(QStringLiteral("Compiling dictionary"));
  EXPECT_FALSE(StopRequested());
  QCloseEvent close;
  // A close request counts as Stop, but the window does not close itself.
  QApplication::sendEvent(form, &close);
  EXPECT_TRUE(StopRequested());
  EXPECT_TRUE(form->isVisible());  // stays until the operation ends
  // The shows at the start and after the first stop nest, so two hides are needed to take the
  // window away.
  HideProgress();
  HideProgress();
}

TEST(Progress, TheGaugeRunsFromZeroToItsWidth) {
  ShowProgress(QStringLiteral("Compiling dictionary"));
  QProgressBar* gauge = ProgressWindow()->gProgress;
  const int width = gauge->width();
  const struct {
    float x;
    int value;
  } cases[] = {{0.0F, 0},     {0.5F, width / 2}, {1.0F / 3, static_cast<int>(width * (1.0F / 3))},
               {1.0F, width}, {1.5F, width},     {-0.5F, 0}};
  for (const auto& c : cases) {
    SetProgress(c.x);
    EXPECT_EQ(gauge->value(), c.value) << c.x;
  }
  HideProgress();
}

TEST(Progress, OtherWindowsAreDeadWhileShownAndComeBackAsTheyWere) {
  Window main;
  Window updates;
  Window disabledBefore;
  // A window that was already disabled must stay disabled when the others are enabled again.
  disabledBefore.form.setEnabled(false);

  ShowProgress(QStringLiteral("Updating dictionary"));
  EXPECT_FALSE(main.form.isEnabled());
  EXPECT_FALSE(updates.form.isEnabled());
  // The clicks land on disabled forms, so the spies count nothing.
  QTest::mouseClick(main.button, Qt::LeftButton);
  QTest::mouseClick(updates.button, Qt::LeftButton);
  EXPECT_EQ(main.clicks.count(), 0);
  EXPECT_EQ(updates.clicks.count(), 0);
  EXPECT_TRUE(ProgressWindow()->isEnabled());

  HideProgress();
  EXPECT_TRUE(main.form.isEnabled());
  EXPECT_TRUE(updates.form.isEnabled());
  EXPECT_FALSE(disabledBefore.form.isEnabled());
  QTest::mouseClick(main.button, Qt::LeftButton);
  EXPECT_EQ(main.clicks.count(), 1);
}

TEST(Progress, NestedShowsShareOneWindowThatGoesWithTheOutermostHide) {
  Window main;
  ShowProgress(QStringLiteral("Compiling dictionary"));
  // The QPointer turns null once the window is deleted, which is how the test sees which hide
  // destroys it.
  QPointer<TFRM_Progress> outer = ProgressWindow();
  SetProgress(0.5F);
  ShowProgress(QStringLiteral("Updating dictionary"));
  EXPECT_EQ(ProgressWindow(), outer.data());
  EXPECT_EQ(progressWindows(), 1);
  EXPECT_EQ(outer->windowTitle(), QStringLiteral("Updating dictionary"));
  // The inner show retitles the shared window and resets its gauge from width/2 back to 0.
  EXPECT_EQ(outer->gProgress->value(), 0);

  HideProgress();
  ASSERT_FALSE(outer.isNull());
  EXPECT_FALSE(main.form.isEnabled());
  // After the inner hide the window still works, and its Stop is still answered.
  QTest::mouseClick(outer->Button1, Qt::LeftButton);
  EXPECT_TRUE(ReportProgress(1, 2));

  HideProgress();
  EXPECT_TRUE(outer.isNull());
  EXPECT_EQ(progressWindows(), 0);
  EXPECT_TRUE(main.form.isEnabled());

  // A hide with no matching show leaves the windows and the progress window as they were.
  HideProgress();  // unpaired: nothing happens
  EXPECT_TRUE(main.form.isEnabled());
  EXPECT_EQ(ProgressWindow(), nullptr);
}

}  // namespace
