// The about box, driven with the mouse and the keyboard: the texts of a
// given version, the address labels opening their addresses (recorded here
// instead of reaching a browser) and the ways to close it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "controls/UrlLabel.h"
#include "editor/About.h"

namespace {

// One call of the recorded opener: the address and the owner widget it was given.
struct TOpened {
  std::string url;
  QWidget* owner;
};
// A plain global, because the opener is a free function. SetUp empties it before each test.
std::vector<TOpened> opened;
void recordOpen(const std::string& url, QWidget* owner) { opened.push_back({url, owner}); }

class About : public ::testing::Test {
 protected:
  void SetUp() override {
    opened.clear();
    // SetUrlOpener returns the opener it replaced. TearDown puts that one back, so later tests see
    // the opener as it was.
    previous_ = TUrlLabel::SetUrlOpener(&recordOpen);
  }
  void TearDown() override { TUrlLabel::SetUrlOpener(previous_); }

  // A product name with blanks, which the mail subject must escape.
  const TVersionInfo version_ = MakeVersionInfo(
      {QStringLiteral("1.0.0.5"), QStringLiteral("Fennick"), QStringLiteral("Fennick Scrivano Pro"),
       QStringLiteral("Dictionary editor"), QStringLiteral("Copyright (C) Fennick")});

 private:
  TUrlLabel::TUrlOpener previous_ = nullptr;
};

TEST_F(About, ShowsTheVersionAndTheContacts) {
  TFRM_About box(version_);
  box.show();
  EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(box.lSpacer->text(), QString());
  EXPECT_EQ(box.lProductName->text(), QStringLiteral("Fennick Scrivano Pro  v. 1.0"));
  EXPECT_EQ(box.lBuild->text(), QStringLiteral("Build  005"));
  EXPECT_EQ(box.lNotice->text(), QStringLiteral("Copyright (C) Fennick"));
  for (QLabel* l : {box.lProductName, box.lBuild, box.lNotice}) {
    EXPECT_EQ(l->alignment(), Qt::AlignCenter) << l->text().toStdString();
  }
  EXPECT_EQ(box.lEmailCaption->text(), QStringLiteral("E-Mail:"));
  EXPECT_EQ(box.lWwwCaption->text(), QStringLiteral("WWW:"));
  EXPECT_EQ(box.lIcqCaption->text(), QStringLiteral("ICQ:"));
  EXPECT_FALSE(box.lEmail->text().isEmpty());
  EXPECT_FALSE(box.lWww->text().isEmpty());
  EXPECT_FALSE(box.lIcq->text().isEmpty());
  EXPECT_FALSE(box.lIcq->hasFrame());
  EXPECT_EQ(box.bOk->text(), QStringLiteral("OK"));
  EXPECT_TRUE(box.bOk->isDefault());
  EXPECT_EQ(TFRM_About::HelpContext, 8);
}

// The blue colour is expected only once the box is shown, while the pointing-hand cursor is
// already set at construction.
TEST_F(About, AddressLabelsAreBlueOnceShown) {
  TFRM_About box(version_);
  for (TUrlLabel* l : {box.lEmail, box.lWww}) {
    EXPECT_NE(l->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(l->cursor().shape(), Qt::PointingHandCursor);
  }
  box.show();
  for (TUrlLabel* l : {box.lEmail, box.lWww}) {
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(Qt::blue));
  }
}

// The mail address carries a subject made of the product name, short version and build, with each
// blank escaped as %20. Both clicks pass the panel as owner.
TEST_F(About, ClickingAnAddressOpensIt) {
  TFRM_About box(version_);
  box.show();
  QTest::mouseClick(box.lEmail, Qt::LeftButton);
  QTest::mouseClick(box.lWww, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].url,
            "mailto:support@fennick.example"
            "?subject=Fennick%20Scrivano%20Pro%20ver%201.0%20build%20005");
  EXPECT_EQ(opened[1].url, "https://www.fennick.example/");
  for (const TOpened& o : opened) EXPECT_EQ(o.owner, box.Panel1);
  EXPECT_TRUE(box.isVisible());  // opening an address leaves the box open
}

// Each way is tried on a fresh box. None of them may open an address, so opened must stay empty.
TEST_F(About, OkReturnAndEscapeCloseTheBox) {
  enum class How { kClickOk, kReturn, kEscape };
  for (How how : {How::kClickOk, How::kReturn, How::kEscape}) {
    SCOPED_TRACE(static_cast<int>(how));
    TFRM_About box(version_);
    box.show();
    ASSERT_TRUE(box.isVisible());
    switch (how) {
      case How::kClickOk:
        QTest::mouseClick(box.bOk, Qt::LeftButton);
        break;
      case How::kReturn:
        QTest::keyClick(&box, Qt::Key_Return);
        break;
      case How::kEscape:
        QTest::keyClick(&box, Qt::Key_Escape);
        break;
    }
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(opened.empty());
  }
}

// ReadVersionInfo comes first because VersionInfo is empty until it is called. A box built without
// a version uses the process's values.
TEST_F(About, ByDefaultShowsTheProcesssOwnVersion) {
  ReadVersionInfo();
  const TVersionInfo& v = VersionInfo();
  ASSERT_FALSE(v.ProductName.isEmpty());
  TFRM_About box;
  EXPECT_EQ(box.lProductName->text(), v.ProductName + QStringLiteral("  v. ") + v.ShortVersion);
  EXPECT_EQ(box.lBuild->text(), QStringLiteral("Build  ") + v.BuildNumber);
  EXPECT_EQ(box.lNotice->text(), v.LegalNotice);
}

}  // namespace
