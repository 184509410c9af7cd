// The entry list against the real Dicorum: the frame over the remote cursors
// for small and large sets, the list's keys, the alphabet scroll bar, the
// mouse, typing in the edit and the drop-down, driven with keys and clicks.
#include <gtest/gtest.h>

// Mouse moves go through the window system layer, as a real pointer's do.
#define QTEST_QPA_MOUSE_HANDLING
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "client/BaseClientUnit.h"
#include "controls/WordComboBox.h"
#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

// a1 a2 b1 b2 ... l1 l2: 24 titles over the letters a..l.
std::vector<std::u16string> manyTitles() {
  std::vector<std::u16string> titles;
  for (char16_t letter = u'a'; letter <= u'l'; ++letter)
    for (char16_t digit : {u'1', u'2'}) titles.push_back({letter, digit});
  return titles;
}

std::vector<std::u16string> frameTitles(const TWordList* list) {
  std::vector<std::u16string> titles;
  for (const TCacheRec& row : list->Frame) titles.push_back(row.Title);
  return titles;
}

std::vector<std::u16string> slice(const std::vector<std::u16string>& all, size_t from,
                                  size_t count) {
  return {all.begin() + static_cast<ptrdiff_t>(from),
          all.begin() + static_cast<ptrdiff_t>(from + count)};
}

class WordComboBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = std::make_unique<TBaseClient>();
    client_->ConnectService(BinDir() + "/controls_list_test");
    set_ = client_->VocabMan->NewBaseSet();
  }
  void TearDown() override {
    if (set_ == nullptr) return;
    closeAll();
    client_->VocabMan->FreeBaseSet(set_);
    client_->DisconnectService();
    client_.reset();
    EXPECT_TRUE(WaitServiceGone());
  }

  void closeAll() {
    if (combo_) combo_->Detach();
    combo_.reset();
    outside_.reset();
    while (set_->Bases.Count() > 0) set_->CloseBase(set_->Bases[set_->Bases.Count() - 1]);
    events_.clear();
  }

  // Makes a dictionary of `titles`, opens it in the set and attaches a shown
  // combo box (beside another widget to click outside of it).
  void open(const std::vector<std::u16string>& titles, const std::u16string& name = u"t.dic") {
    TVocabBaseSet* maker = client_->VocabMan->NewBaseSet();
    maker->CreateBase(name, 1033, 1033, false, false);
    TVocabBase* base = maker->OpenBase(name);
    if (!titles.empty()) {
      base->BeginUpdate();
      for (const std::u16string& title : titles) base->InsertEntry(title, u"body");
      base->EndUpdate();
    }
    maker->CloseBase(base);
    client_->VocabMan->FreeBaseSet(maker);
    set_->OpenBase(name);

    outside_ = std::make_unique<QWidget>();
    outside_->resize(300, 200);
    combo_ = std::make_unique<TTitleList>(outside_.get());
    combo_->setGeometry(10, 10, 200, 24);
    outside_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(outside_.get()));
    QObject::connect(combo_.get(), &TTitleList::OnSelect, [this] { events_.push_back("select"); });
    QObject::connect(combo_.get(), &TTitleList::OnChange, [this] { events_.push_back("change"); });
    combo_->Attach(set_);
    combo_->SetFocus();
  }

  TWordList* list() const { return combo_->List; }
  void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(combo_->Edit, k, modifiers);
  }

  TIsolatedEnv env_;
  std::unique_ptr<TBaseClient> client_;
  TVocabBaseSet* set_ = nullptr;
  std::unique_ptr<QWidget> outside_;
  std::unique_ptr<TTitleList> combo_;
  std::vector<std::string> events_;
};

TEST_F(WordComboBoxTest, FrameHoldsEveryTitleUpToTenRows) {
  struct Case {
    std::vector<std::u16string> titles;
    std::vector<std::u16string> frame;
  };
  const std::vector<std::u16string> many = manyTitles();
  const Case cases[] = {
      {{}, {}},
      {{u"solo"}, {u"solo"}},
      {{u"a", u"b", u"c"}, {u"a", u"b", u"c"}},
      {many, slice(many, 0, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.titles.size());
    closeAll();
    open(c.titles,
         u"t" + std::u16string(1, static_cast<char16_t>(u'0' + c.titles.size() % 10)) + u".dic");
    EXPECT_EQ(frameTitles(list()), c.frame);
    // The drop-down is as high as the frame.
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(combo_->Down());
    EXPECT_TRUE(list()->isVisible());
    EXPECT_EQ(list()->height(), list()->RowHeight() * static_cast<int>(c.frame.size()) + 2);
    // Keys on an empty frame change nothing; otherwise the list walks.
    key(Qt::Key_Down);
    std::u16string expected;
    if (!c.frame.empty()) expected = c.frame[c.frame.size() > 1 ? 1 : 0];
    EXPECT_EQ(combo_->Cursor()->Title, expected);
    EXPECT_LE(list()->FrameSize(), TWordList::kMaxFrame);
  }
}

TEST_F(WordComboBoxTest, ArrowAndPageKeysMoveSelectionAndFrame) {
  const std::vector<std::u16string> many = manyTitles();
  open(many);
  key(Qt::Key_Down, Qt::AltModifier);
  // Up at the first title does nothing.
  key(Qt::Key_Up);
  EXPECT_EQ(combo_->Cursor()->Title, u"a1");
  EXPECT_TRUE(events_.empty());
  // Down to the last row, then once more: the frame scrolls one row.
  for (int i = 0; i < 9; ++i) key(Qt::Key_Down);
  EXPECT_EQ(combo_->Cursor()->Title, u"e2");
  EXPECT_EQ(frameTitles(list()), slice(many, 0, 10));
  key(Qt::Key_Down);
  EXPECT_EQ(combo_->Cursor()->Title, u"f1");
  EXPECT_EQ(frameTitles(list()), slice(many, 1, 10));
  EXPECT_EQ(list()->RowOf(list()->SelCursor), 9);
  // Each move told the main window once, and typed nothing.
  EXPECT_EQ(events_, std::vector<std::string>(10, "select"));
  // The edit shows the selected title, all of it selected.
  EXPECT_EQ(combo_->Edit->text(), "f1");
  EXPECT_EQ(combo_->Edit->selectedText(), "f1");

  key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(combo_->Cursor()->Title, u"a1");
  EXPECT_EQ(frameTitles(list()), slice(many, 0, 10));
  key(Qt::Key_PageDown);
  EXPECT_EQ(combo_->Cursor()->Title, u"e2");
  key(Qt::Key_PageDown);
  EXPECT_EQ(combo_->Cursor()->Title, u"j1");
  EXPECT_EQ(frameTitles(list()), slice(many, 9, 10));
  // Past the end the frame is refilled from the bottom.
  key(Qt::Key_PageDown);
  EXPECT_EQ(combo_->Cursor()->Title, u"l2");
  EXPECT_EQ(frameTitles(list()), slice(many, 14, 10));
  key(Qt::Key_PageUp);
  EXPECT_EQ(combo_->Cursor()->Title, u"h1");
  EXPECT_EQ(frameTitles(list()), slice(many, 14, 10));
  EXPECT_EQ(list()->RowOf(list()->SelCursor), 0);
  key(Qt::Key_Up);
  EXPECT_EQ(combo_->Cursor()->Title, u"g2");
  EXPECT_EQ(frameTitles(list()), slice(many, 13, 10));

  key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(combo_->Cursor()->Title, u"l2");
  EXPECT_TRUE(combo_->Cursor()->AtEnd);
  EXPECT_EQ(frameTitles(list()), slice(many, 14, 10));
  key(Qt::Key_Down);
  EXPECT_EQ(combo_->Cursor()->Title, u"l2");
  // Enter closes the drop-down on the selection.
  key(Qt::Key_Return);
  EXPECT_FALSE(combo_->Down());
  EXPECT_FALSE(list()->isVisible());
}

TEST_F(WordComboBoxTest, ScrollBarIsAnAlphabetIndex) {
  const std::vector<std::u16string> many = manyTitles();
  open(many);
  QScrollBar* bar = list()->ScrollBar();
  EXPECT_EQ(set_->Letters, u"abcdefghijkl");
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 12);
  EXPECT_EQ(bar->value(), 0);
  key(Qt::Key_Down, Qt::AltModifier);

  struct Case {
    int position;
    size_t first;
  };
  // Position k shows the titles from the first one of the k-th letter; near
  // the end the frame is filled up from the bottom; the end shows the last.
  const Case cases[] = {{2, 4}, {5, 10}, {10, 14}, {12, 14}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    bar->setSliderPosition(c.position);  // as a drag of the thumb does
    EXPECT_EQ(frameTitles(list()), slice(many, c.first, 10));
    EXPECT_EQ(bar->value(), c.position);
    // Only the frame moved.
    EXPECT_EQ(combo_->Cursor()->Title, u"a1");
  }
  // A line down moves the frame one row, and the thumb to its first letter.
  bar->setSliderPosition(3);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(frameTitles(list()), slice(many, 7, 10));
  EXPECT_EQ(bar->value(), 3);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(frameTitles(list()), slice(many, 8, 10));
  EXPECT_EQ(bar->value(), 4);
  // The selection scrolled out of view comes back with the next key.
  key(Qt::Key_Down);
  EXPECT_EQ(combo_->Cursor()->Title, u"a2");
  EXPECT_EQ(frameTitles(list()), slice(many, 1, 10));
  // The thumb follows the selection's letter, and the end.
  key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), 12);
  key(Qt::Key_Up);
  EXPECT_EQ(bar->value(), 11);
}

TEST_F(WordComboBoxTest, TypingSeeksAfterEveryKeystroke) {
  open(manyTitles());
  // The main cursor is on a1 already: "a" seeks without moving it.
  QTest::keyClicks(combo_->Edit, "a");
  EXPECT_EQ(events_, (std::vector<std::string>{"change"}));
  events_.clear();
  combo_->Edit->clear();
  events_.clear();
  QTest::keyClicks(combo_->Edit, "c2");
  EXPECT_EQ(events_, (std::vector<std::string>{"select", "change", "select", "change"}));
  EXPECT_EQ(combo_->Cursor()->Title, u"c2");
  EXPECT_EQ(combo_->Text, u"c2");
  // The typed text stays as typed.
  EXPECT_EQ(combo_->Edit->text(), "c2");
  // The sought title is highlighted in the frame.
  EXPECT_EQ(list()->RowOf(list()->SelCursor), 5);
}

TEST_F(WordComboBoxTest, MouseSelectsAndClickOutsideCloses) {
  const std::vector<std::u16string> many = manyTitles();
  open(many);
  QTest::mouseClick(combo_.get(), Qt::LeftButton, {}, combo_->DropButtonRect.center());
  ASSERT_TRUE(combo_->Down());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list()));
  const int h = list()->RowHeight();
  QTest::mouseMove(list(), QPoint(5, 3 * h + h / 2));
  EXPECT_EQ(list()->RowOf(list()->SelCursor), 3);
  EXPECT_EQ(combo_->Cursor()->Title, u"a1");
  QTest::mouseClick(list(), Qt::LeftButton, {}, QPoint(5, 3 * h + h / 2));
  EXPECT_EQ(combo_->Cursor()->Title, u"b2");
  EXPECT_FALSE(combo_->Down());
  EXPECT_EQ(combo_->Edit->text(), "b2");

  QTest::mouseClick(combo_.get(), Qt::LeftButton, {}, combo_->DropButtonRect.center());
  ASSERT_TRUE(combo_->Down());
  QTest::mouseClick(outside_.get(), Qt::LeftButton, {}, QPoint(250, 150));
  EXPECT_FALSE(combo_->Down());
  EXPECT_FALSE(list()->isVisible());
  // Esc and Alt+Up close it too.
  key(Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(combo_->Down());
  key(Qt::Key_Escape);
  EXPECT_FALSE(combo_->Down());
}

}  // namespace

TEST_F(WordComboBoxTest, FrameFollowsChangesOfTheBase) {
  open({u"a", u"c", u"d"});
  EXPECT_EQ(frameTitles(list()), (std::vector<std::u16string>{u"a", u"c", u"d"}));
  TVocabBase* base = set_->Bases[0];
  base->BeginUpdate();
  base->InsertEntry(u"b", u"body");
  base->EndUpdate();
  EXPECT_EQ(frameTitles(list()), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
  base->BeginUpdate();
  base->DeleteEntry(u"a");
  base->DeleteEntry(u"c");
  base->EndUpdate();
  EXPECT_EQ(frameTitles(list()), (std::vector<std::u16string>{u"b", u"d"}));
}

TEST_F(WordComboBoxTest, EditButtonOnlyWhenVisible) {
  open({u"a", u"b"});
  int edits = 0;
  QObject::connect(combo_.get(), &TTitleList::OnEdit, [&edits] { ++edits; });
  const int right = combo_->contentsRect().right();
  // Without the edit button the drop button sits at the right edge.
  EXPECT_EQ(combo_->EditButtonRect.width(), 0);
  EXPECT_EQ(combo_->DropButtonRect.right(), right);
  QTest::mouseClick(combo_.get(), Qt::LeftButton, {}, QPoint(right, 5));
  EXPECT_TRUE(combo_->Down());
  QTest::mouseClick(combo_.get(), Qt::LeftButton, {}, QPoint(right, 5));
  EXPECT_FALSE(combo_->Down());
  EXPECT_EQ(edits, 0);

  combo_->SetEditVisible(true);
  EXPECT_EQ(combo_->EditButtonRect.right(), right);
  EXPECT_EQ(combo_->DropButtonRect.right(), combo_->EditButtonRect.left() - 1);
  EXPECT_LT(combo_->Edit->geometry().right(), combo_->DropButtonRect.left());
  key(Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(combo_->Down());
  // Pressing the edit button closes the list; releasing it fires OnEdit.
  QTest::mousePress(combo_.get(), Qt::LeftButton, {}, QPoint(right, 5));
  EXPECT_FALSE(combo_->Down());
  EXPECT_TRUE(combo_->EditPressed);
  EXPECT_EQ(edits, 0);
  QTest::mouseRelease(combo_.get(), Qt::LeftButton, {}, QPoint(right, 5));
  EXPECT_FALSE(combo_->EditPressed);
  EXPECT_EQ(edits, 1);
}
