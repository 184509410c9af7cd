// The dictionary list against a stand-in service base set in the same
// process, driven with the keyboard: the user's choice is reported with the
// file's index, choices made in code are not.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "client/BaseClientUnit.h"
#include "controls/BaseList.h"

namespace {

// Answers GetFileList with `Files`; with `Truncated` the answer claims one
// more file than it holds, as a broken reply would.
class TFakeBaseSet : public TLinkObject {
 public:
  TFakeBaseSet() : TLinkObject(nullptr) {}

  void Dispatch(TMessage& message) override {
    if (message.Msg == LinkMsg::GetFileList) {
      ++Asked;
      Transfer->ResetWrite();
      Transfer->WriteInteger(LinkItem::Count, int32_t(Files.size()) + (Truncated ? 1 : 0));
      for (const std::u16string& f : Files) Transfer->WriteWideString(LinkItem::FileName, f);
      return;
    }
    TLinkObject::Dispatch(message);
  }

  std::vector<std::u16string> Files;
  bool Truncated = false;
  int Asked = 0;
};

class BaseList : public ::testing::Test {
 protected:
  BaseList() { set_.Peer = service_.Handle; }

  QStringList items() const {
    QStringList result;
    for (int i = 0; i < list_.count(); ++i) result << list_.itemText(i);
    return result;
  }
  std::vector<int> fileIndexes() const {
    std::vector<int> result;
    for (int i = 0; i < list_.count(); ++i) result.push_back(list_.FileIndex(i));
    return result;
  }

  TFakeBaseSet service_;
  TVocabBaseSet set_{nullptr};
  TBaseList list_;
};

TEST_F(BaseList, FillsWithTheFilesAndTheirIndexesSortedOrNot) {
  service_.Files = {u"Latin.dic", u"greek.dic", u"слова.dic", u"Alpha.dic"};
  struct Case {
    bool sorted;
    QStringList items;
    std::vector<int> indexes;
  } cases[] = {
      {false, {"Latin.dic", "greek.dic", "слова.dic", "Alpha.dic"}, {0, 1, 2, 3}},
      {true, {"Alpha.dic", "greek.dic", "Latin.dic", "слова.dic"}, {3, 1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sorted);
    list_.addItem(QStringLiteral("stale.dic"));
    list_.SetSorted(c.sorted);
    QSignalSpy reported(&list_, &TBaseList::IndexChange);
    list_.FillFromSet(&set_);
    EXPECT_EQ(list_.BaseSet(), &set_);
    EXPECT_EQ(items(), c.items);
    EXPECT_EQ(fileIndexes(), c.indexes);
    EXPECT_EQ(list_.currentIndex(), 0);
    EXPECT_EQ(reported.count(), 0);  // a fill is not a choice
    EXPECT_TRUE(list_.updatesEnabled());
  }
}

TEST_F(BaseList, AnEmptyFolderSelectsNothing) {
  list_.addItem(QStringLiteral("stale.dic"));
  list_.setCurrentIndex(0);
  list_.FillFromSet(&set_);
  EXPECT_EQ(service_.Asked, 1);
  EXPECT_EQ(list_.count(), 0);
  EXPECT_EQ(list_.currentIndex(), -1);
}

TEST_F(BaseList, ABrokenAnswerLeavesTheListEmptyAndRepainting) {
  service_.Files = {u"a.dic"};
  service_.Truncated = true;
  list_.addItem(QStringLiteral("stale.dic"));
  EXPECT_ANY_THROW(list_.FillFromSet(&set_));
  EXPECT_EQ(list_.count(), 0);
  EXPECT_TRUE(list_.updatesEnabled());
}

TEST_F(BaseList, TheUsersChoiceIsReportedAndCodesIsNot) {
  service_.Files = {u"c.dic", u"a.dic", u"b.dic"};
  list_.SetSorted(true);
  list_.FillFromSet(&set_);
  list_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));
  QSignalSpy reported(&list_, &TBaseList::IndexChange);

  list_.setCurrentIndex(2);  // in code: silent
  EXPECT_EQ(reported.count(), 0);

  list_.setFocus();
  QTest::keyClick(&list_, Qt::Key_Up);  // the keyboard chooses b.dic
  ASSERT_EQ(reported.count(), 1);
  EXPECT_EQ(reported[0][0].value<TBaseList*>(), &list_);
  EXPECT_EQ(reported[0][1].toInt(), 1);
  EXPECT_EQ(list_.FileIndex(1), 2);

  // Open the list, go up a row and take it. (The popup ignores a mouse
  // release that comes within a double-click time of its opening, so a
  // prompt click would depend on the clock.)
  QTest::keyClick(&list_, Qt::Key_F4);
  QAbstractItemView* popup = list_.view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup->window()));
  QTest::keyClick(popup, Qt::Key_Up);
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_FALSE(popup->window()->isVisible());
  ASSERT_EQ(reported.count(), 2);
  EXPECT_EQ(reported[1][1].toInt(), 0);
  EXPECT_EQ(list_.currentText(), QStringLiteral("a.dic"));
}

TEST_F(BaseList, AddFileGoesToItsSortedPlaceAndClearEmpties) {
  service_.Files = {u"b.dic", u"d.dic"};
  list_.SetSorted(true);
  list_.FillFromSet(&set_);
  EXPECT_EQ(list_.AddFile(QStringLiteral("C.dic"), 2), 1);
  EXPECT_EQ(list_.AddFile(QStringLiteral("e.dic"), 3), 3);
  EXPECT_EQ(list_.AddFile(QStringLiteral("a.dic"), 4), 0);
  EXPECT_EQ(items(), (QStringList{"a.dic", "b.dic", "C.dic", "d.dic", "e.dic"}));
  EXPECT_EQ(fileIndexes(), (std::vector<int>{4, 0, 2, 1, 3}));
  list_.SetSorted(false);
  EXPECT_EQ(list_.AddFile(QStringLiteral("0.dic"), 5), 5);

  QSignalSpy reported(&list_, &TBaseList::IndexChange);
  list_.Clear();
  EXPECT_EQ(list_.count(), 0);
  EXPECT_EQ(list_.currentIndex(), -1);
  EXPECT_EQ(list_.FileIndex(0), -1);
  EXPECT_EQ(reported.count(), 0);
  EXPECT_TRUE(list_.updatesEnabled());
}

}  // namespace
