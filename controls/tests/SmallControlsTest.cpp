// The phonetic speed button and the address label, driven with the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "controls/SpeedButtonEx.h"
#include "controls/UrlLabel.h"
#include "controls/tests/PaintCounter.h"

namespace {

// Shows a button on a panel, lets its first paints happen, then disables it
// and runs the event loop: returns the paints that followed.
int PaintsAfterDisabling(QWidget& panel, QToolButton& button) {
  button.setText("x");
  panel.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
  QCoreApplication::processEvents();
  TPaintCounter counter(&button);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.count, 0);  // nothing left over from showing
  button.setEnabled(false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(button.isEnabled());
  return counter.count;
}

TEST(SpeedButtonEx, DisablingDoesNotRepaint) {
  QWidget plainPanel;
  QToolButton plain(&plainPanel);
  plain.setFocusPolicy(Qt::NoFocus);
  ASSERT_GT(PaintsAfterDisabling(plainPanel, plain), 0);  // what Qt's own button does
  QWidget panel;
  TSpeedButtonEx button(&panel);
  EXPECT_EQ(PaintsAfterDisabling(panel, button), 0);
  EXPECT_TRUE(button.autoRaise());
  EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);

  // The next repaint shows the new state; a disabled button takes no clicks.
  TPaintCounter counter(&button);
  button.repaint();
  EXPECT_EQ(counter.count, 1);
  QSignalSpy clicked(&button, &QToolButton::clicked);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 0);
  button.setEnabled(true);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

struct TOpened {
  std::string url;
  QWidget* owner;
};
std::vector<TOpened> opened;
void recordOpen(const std::string& url, QWidget* owner) { opened.push_back({url, owner}); }

class UrlLabel : public ::testing::Test {
 protected:
  void SetUp() override {
    opened.clear();
    previous_ = TUrlLabel::SetUrlOpener(&recordOpen);
  }
  void TearDown() override { TUrlLabel::SetUrlOpener(previous_); }

  TUrlLabel::TUrlOpener previous_ = nullptr;
};

TEST_F(UrlLabel, ClickOpensTheAddressWithTheParentAsOwner) {
  QWidget form;
  TUrlLabel label(&form);
  label.setText("www.example.org");
  label.SetUrl("https://www.example.org/");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QSignalSpy click(&label, &TUrlLabel::Click);
  QTest::mouseClick(&label, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].url, "https://www.example.org/");
  EXPECT_EQ(opened[0].owner, &form);
  EXPECT_EQ(click.count(), 1);

  // The right button, and a press that ends outside the label, open nothing.
  QTest::mouseClick(&label, Qt::RightButton);
  QTest::mousePress(&label, Qt::LeftButton);
  QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, QPoint(-5, -5));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(UrlLabel, EmptyAddressIsStillOpened) {
  TUrlLabel label;
  label.setText("nothing");
  label.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
  QTest::mouseClick(&label, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].url, "");
}

TEST_F(UrlLabel, UnderlinedWhileTheMouseIsOver) {
  QWidget form;
  form.resize(200, 100);
  TUrlLabel label(&form);
  label.setText("mail");
  label.setGeometry(60, 40, 80, 20);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::mouseMove(&form, QPoint(5, 5));
  EXPECT_FALSE(label.font().underline());
  QTest::mouseMove(&label, label.rect().center());
  EXPECT_TRUE(label.font().underline());
  QTest::mouseMove(&form, QPoint(5, 5));
  EXPECT_FALSE(label.font().underline());
}

}  // namespace
