// The entry list against the real Dicorum: the frame over the remote cursors
// for small and large sets, the list's keys, the alphabet scroll bar, the
// mouse, typing in the edit and the drop-down, driven with keys and clicks.
#include <gtest/gtest.h>

// Mouse moves go through the window system layer, as a real pointer's do.
#define QTEST_QPA_MOUSE_HANDLING
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/BaseClientUnit.h"
#include "controls/WordComboBox.h"
#include "controls/tests/PaintCounter.h"
#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "link/RemoteMethods.h"
#include "platform/Messages.h"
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

  // Makes a dictionary of `titles` (with `bodies`, else "body"), opens it in
  // the set and attaches a shown combo box (beside another widget to click
  // outside of it).
  void open(const std::vector<std::u16string>& titles, const std::u16string& name = u"t.dic",
            int32_t locale = 1033, const std::vector<std::u16string>& bodies = {}) {
    TVocabBaseSet* maker = client_->VocabMan->NewBaseSet();
    maker->CreateBase(name, locale, locale, false, false);
    TVocabBase* base = maker->OpenBase(name);
    if (!titles.empty()) {
      base->BeginUpdate();
      for (size_t i = 0; i < titles.size(); ++i)
        base->InsertEntry(titles[i], bodies.empty() ? u"body" : bodies[i]);
      base->EndUpdate();
    }
    maker->CloseBase(base);
    client_->VocabMan->FreeBaseSet(maker);
    set_->OpenBase(name);
    show();
    combo_->Attach(set_);
    combo_->SetFocus();
  }

  // A shown combo box, not attached, reporting its errors into errors_.
  void show() {
    outside_ = std::make_unique<QWidget>();
    outside_->resize(300, 200);
    combo_ = std::make_unique<TTitleList>(outside_.get());
    combo_->setGeometry(10, 10, 200, 24);
    outside_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(outside_.get()));
    QObject::connect(combo_.get(), &TTitleList::OnSelect, [this] { events_.push_back("select"); });
    QObject::connect(combo_.get(), &TTitleList::OnChange, [this] { events_.push_back("change"); });
    combo_->SetErrorHandler([this](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        errors_.push_back(e.what());
      }
    });
  }

  // Types `text` in the edit in place of what it shows, as an input method
  // hands over a whole word.
  void type(const std::u16string& text) {
    key(Qt::Key_A, Qt::ControlModifier);
    QTest::sendKeyEvent(QTest::Press, combo_->Edit, Qt::Key_unknown,
                        QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())),
                        Qt::NoModifier);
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
  std::vector<std::string> errors_;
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

// A keystroke repaints the rows that changed and not the scroll bar beside
// them; what the list's window shows is then what a full repaint draws.
TEST_F(WordComboBoxTest, TypingRepaintsOnlyTheChangedRows) {
  open(manyTitles());
  combo_->DropDown();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list()));
  const auto onScreen = [this] {
    QCoreApplication::sendPostedEvents();
    return list()
        ->screen()
        ->grabWindow(list()->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const auto repainted = [this] {
    return list()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  type(u"b1");  // the scroll bar moves to b
  QCoreApplication::sendPostedEvents();
  TPaintCounter bar(list()->ScrollBar());
  TPaintCounter rows(list());
  type(u"b2");  // the selection one row down, under the same letter
  const QImage shown = onScreen();
  EXPECT_EQ(bar.count, 0);
  EXPECT_GT(rows.count, 0);
  EXPECT_EQ(shown, repainted());
  struct Case {
    const char* step;
    std::function<void()> act;
  };
  // A new frame from the bottom under another letter: the thumb moves, and
  // only its old and new places are repainted.
  TPaintCounter thumb(list()->ScrollBar());
  type(u"k1");
  const QImage moved = onScreen();
  EXPECT_GT(thumb.count, 0);
  int paintedArea = 0;
  for (const QRect& r : thumb.painted) paintedArea += r.width() * r.height();
  const QSize barSize = list()->ScrollBar()->size();
  EXPECT_LT(paintedArea, barSize.width() * barSize.height());
  EXPECT_EQ(moved, repainted());
  const Case cases[] = {
      {"up: the selection one row up", [this] { key(Qt::Key_Up); }},
      {"a1: a new frame from the top", [this] { type(u"a1"); }},
      {"f2: the frame shifted by two rows", [this] { type(u"f2"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    c.act();
    EXPECT_EQ(onScreen(), repainted());
  }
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

namespace {

std::u16string number(size_t n) {
  std::u16string digits;
  for (char c : std::to_string(n)) digits += static_cast<char16_t>(c);
  return std::u16string(4 - std::min<size_t>(4, digits.size()), u'0') + digits;
}

// Every title of a dictionary holding each character of the code page
// (beside a number that keeps the titles apart, since many characters weigh
// alike) is found when typed, with its body, and the list walks them all.
TEST_F(WordComboBoxTest, EveryCharacterOfEachCodePageIsFoundWhenTyped) {
  struct Case {
    uint16_t page;
    int32_t locale;
  };
  const Case cases[] = {{1252, 1031}, {1250, 1029}, {1251, 1049}, {1253, 1032}, {1254, 1055},
                        {1255, 1037}, {1256, 1025}, {1257, 1063}, {874, 1054}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    closeAll();
    const char16_t* table = CodePageTable(c.page);
    std::vector<std::u16string> titles, bodies;
    for (int b = 0x20; b < 0x100; ++b) {
      const char16_t ch = table[b];
      if (ch == 0xFFFD || ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) continue;
      const std::u16string n = number(titles.size());
      // A blank cannot end a title (it is trimmed): it stands inside.
      const bool blank = ch == u' ' || ch == u'\u00A0';
      titles.push_back(blank ? n + ch + n : ch + n + ch);
      bodies.push_back(u"body " + n);
    }
    open(titles, u"cp" + number(c.page) + u".dic", c.locale, bodies);
    ASSERT_EQ(set_->Bases.Count(), 1);
    for (size_t i = 0; i < titles.size(); ++i) {
      SCOPED_TRACE(static_cast<int>(titles[i][1 % titles[i].size()]));
      type(titles[i]);
      ASSERT_EQ(combo_->Text, titles[i]);
      // What the editor asks to show the entry rather than a new one.
      EXPECT_EQ(CompareWeighted(combo_->Cursor()->Title, TrimBlank(combo_->Text), kWeightCase), 0);
      EXPECT_NE(combo_->Cursor()->Position, -1);
      EXPECT_EQ(combo_->Cursor()->GetBody(0), bodies[i]);
    }
    std::vector<std::u16string> sorted = titles;
    std::sort(sorted.begin(), sorted.end(), [](const std::u16string& a, const std::u16string& b) {
      return CompareTitles(a, b) < 0;
    });
    key(Qt::Key_Home, Qt::ControlModifier);
    std::vector<std::u16string> walked{combo_->Cursor()->Title};
    for (size_t i = 1; i < titles.size(); ++i) {
      key(Qt::Key_Down);
      walked.push_back(combo_->Cursor()->Title);
    }
    EXPECT_EQ(walked, sorted);
    EXPECT_TRUE(errors_.empty());
  }
}

// The title list keeps the text as typed: a text that only compares equal to
// the one before (an accent, or another character of weight 0) is another
// title all the same.
TEST_F(WordComboBoxTest, TextIsWhatWasTyped) {
  open({u"Fu\u00DF", u"r\u00E9sum\u00E9"}, u"t.dic", 1031);
  const std::u16string pairs[][2] = {{u"Fu\u2026", u"Fu\u00DF"}, {u"resume", u"r\u00E9sum\u00E9"}};
  for (const auto& pair : pairs) {
    type(pair[0]);
    EXPECT_EQ(combo_->Text, pair[0]);
    type(pair[1]);
    EXPECT_EQ(combo_->Text, pair[1]);
    EXPECT_EQ(combo_->Cursor()->Title, pair[1]);
  }
}

// A change notice that comes while one of the list's remote calls waits: the
// test's hook on the list's selection and frame cursors lets a second client
// rebuild the shared dictionary down to three titles during the n-th state
// the service pushes to them, in the middle of a move of the list.
struct TNestedRebuild {
  HWND windows[2] = {};
  WNDPROC procs[2] = {};
  int countdown = 0;
  std::function<void()> fire;
};
TNestedRebuild g_nested;

LRESULT nestedRebuildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC proc = window == g_nested.windows[0] ? g_nested.procs[0] : g_nested.procs[1];
  const LRESULT result = proc(window, message, wParam, lParam);
  if ((message == LinkMsg::StateChanged || message == LinkMsg::StateChangedDone) &&
      g_nested.countdown > 0 && --g_nested.countdown == 0)
    g_nested.fire();
  return result;
}

TEST_F(WordComboBoxTest, RebuildNestedInAMoveLeavesTheNewFrame) {
  const std::vector<std::u16string> many = manyTitles();
  const std::vector<std::u16string> kept = {u"b1", u"g2", u"l1"};
  struct Case {
    const char* name;
    int countdown;
    std::function<void(TWordList*)> move;
  };
  const Case cases[] = {
      // A page is one read of the selection's titles, then one backward read
      // of the frame's rows (the frame cursor stands on the selection
      // already): the rebuild comes inside the one, or the other.
      {"page down", 1, [this](TWordList*) { key(Qt::Key_PageDown); }},
      {"page down, inside the backward read", 2, [this](TWordList*) { key(Qt::Key_PageDown); }},
      {"page up from the end", 3,
       [this](TWordList*) {
         // Armed after Ctrl+End below: the selection's read, the frame
         // cursor's Assign, then the rebuild inside the frame's read.
         key(Qt::Key_PageUp);
       }},
      {"down past the last row", 2,
       [this](TWordList*) {
         for (int i = 0; i < 12; ++i) key(Qt::Key_Down);
       }},
      {"thumb drag", 2, [](TWordList* list) { list->ScrollBar()->setSliderPosition(6); }},
      {"page of the scroll bar", 3,
       [](TWordList* list) {
         list->ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
       }},
      {"typing", 2, [this](TWordList*) { type(u"k"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeAll();
    open(many);
    key(Qt::Key_Down, Qt::AltModifier);
    if (std::string(c.name) == "page up from the end") key(Qt::Key_End, Qt::ControlModifier);

    TBaseClient other;
    other.ConnectService(BinDir() + "/controls_list_test");
    TVocabBaseSet* otherSet = other.VocabMan->NewBaseSet();
    TVocabBase* shared = otherSet->OpenBase(u"t.dic");
    g_nested.fire = [&] {
      shared->BeginUpdate();
      for (const std::u16string& title : many)
        if (std::find(kept.begin(), kept.end(), title) == kept.end()) shared->DeleteEntry(title);
      shared->EndUpdate();
    };
    g_nested.countdown = c.countdown;
    g_nested.windows[0] = list()->SelCursor->Handle;
    g_nested.windows[1] = list()->FrameCursor->Handle;
    for (int i = 0; i < 2; ++i)
      g_nested.procs[i] = SetWindowProc(g_nested.windows[i], nestedRebuildProc);

    c.move(list());
    EXPECT_EQ(g_nested.countdown, 0) << "the rebuild did not come inside the move";
    for (int i = 0; i < 2; ++i) SetWindowProc(g_nested.windows[i], g_nested.procs[i]);
    EXPECT_EQ(frameTitles(list()), kept);
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0]);
    // The list goes on over what is left.
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(combo_->Cursor()->Title, u"b1");
    key(Qt::Key_Down);
    EXPECT_EQ(combo_->Cursor()->Title, u"g2");
    EXPECT_EQ(list()->RowOf(list()->SelCursor), 1);
    otherSet->CloseBase(shared);
    other.VocabMan->FreeBaseSet(otherSet);
    other.DisconnectService();
    errors_.clear();
  }
}

// A window of no process stands in for a service object that is gone: every
// call to it fails as the link fails for a dead peer. Attach to such a set
// fails as a whole, and the list then ignores its keys; a list whose cursors
// went reports the errors of typing, keys and scrolling to its error handler
// instead of raising them through Qt.
TEST_F(WordComboBoxTest, LinkErrorsAreReportedAndAttachIsAllOrNothing) {
  constexpr HWND kGone = 0x7FFFFFF0;
  open(manyTitles());
  combo_->Detach();
  TVocabBaseSet* broken = client_->VocabMan->NewBaseSet();
  const HWND peer = broken->Peer;
  broken->Peer = kGone;
  EXPECT_ANY_THROW(combo_->Attach(broken));
  broken->Peer = peer;
  client_->VocabMan->FreeBaseSet(broken);
  EXPECT_EQ(combo_->Cursor(), nullptr);
  EXPECT_EQ(combo_->List->BaseSet, nullptr);
  key(Qt::Key_Home, Qt::ControlModifier);
  key(Qt::Key_Down);
  EXPECT_TRUE(errors_.empty());

  combo_->Attach(set_);
  TVocabCursor* cursors[] = {list()->MainCursor, list()->SelCursor, list()->FrameCursor};
  HWND peers[3];
  for (int i = 0; i < 3; ++i) peers[i] = std::exchange(cursors[i]->Peer, kGone);
  QTest::keyClicks(combo_->Edit, "c");
  key(Qt::Key_Down);
  list()->ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(errors_.size(), 3u);
  // What was typed stays.
  EXPECT_EQ(combo_->Text, u"c");
  for (int i = 0; i < 3; ++i) cursors[i]->Peer = peers[i];
}

// Auto-repeated move keys that pile up while the list is busy move it once;
// those still waiting when the key is released do not move it at all.
TEST_F(WordComboBoxTest, RepeatedKeysDoNotMoveTheListAfterTheRelease) {
  open(manyTitles());
  auto post = [this](QEvent::Type type, bool repeat) {
    QCoreApplication::postEvent(
        combo_->Edit, new QKeyEvent(type, Qt::Key_Down, Qt::NoModifier, QString(), repeat));
  };
  key(Qt::Key_Down);
  EXPECT_EQ(combo_->Cursor()->Title, u"a2");
  // Twenty repeats pending at once, then the release.
  for (int i = 0; i < 20; ++i) post(QEvent::KeyPress, true);
  post(QEvent::KeyRelease, false);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(combo_->Cursor()->Title, u"a2");
  // Twenty repeats pending with the key still held: one move.
  for (int i = 0; i < 20; ++i) post(QEvent::KeyPress, true);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(combo_->Cursor()->Title, u"b1");
}

}  // namespace

namespace {

// Counts the states the service pushes to one proxy window.
struct TPushCounter {
  HWND window = 0;
  WNDPROC proc = nullptr;
  int pushes = 0;
};
TPushCounter g_pushes;

LRESULT countingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == LinkMsg::StateChanged || message == LinkMsg::StateChangedDone) ++g_pushes.pushes;
  return g_pushes.proc(window, message, wParam, lParam);
}

// A selection sought a few titles beyond the frame shifts it: the rows that
// stay are kept and only those that come in are read, from whichever end
// the frame cursor stands on; below the frame, in one batch.
TEST_F(WordComboBoxTest, NearSelectionShiftsTheFrame) {
  const std::vector<std::u16string> many = manyTitles();
  open(many);
  ASSERT_EQ(frameTitles(list()), slice(many, 0, 10));
  g_pushes.window = list()->FrameCursor->Handle;
  g_pushes.proc = SetWindowProc(g_pushes.window, countingProc);
  struct Case {
    std::u16string typed;
    size_t first;
    int reads;
  };
  const Case cases[] = {
      {u"f2", 2, 1},   // two rows below: one batch from the frame cursor on the last row
      {u"a1", 0, 4},   // two rows above, the frame cursor on the last row: 2 + 2
      {u"b2", 0, 0},   // in the frame
      {u"h1", 5, 1},   // five rows below: one batch from the frame cursor on row 0
      {u"l2", 14, 1},  // the frame's height below: one batch from its last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    g_pushes.pushes = 0;
    type(c.typed);
    EXPECT_EQ(combo_->Cursor()->Title, c.typed);
    EXPECT_EQ(frameTitles(list()), slice(many, c.first, 10));
    EXPECT_EQ(g_pushes.pushes, c.reads);
  }
  SetWindowProc(g_pushes.window, g_pushes.proc);
}

// A row of the scroll bar while the frame cursor stands on the far edge row
// (and the selection is not on the near one): the frame cursor crosses the
// frame and reads the row that comes in with one call, in either direction.
TEST_F(WordComboBoxTest, ScrollingFromTheFarEdgeRowIsOneCall) {
  const std::vector<std::u16string> many = manyTitles();
  open(many);
  key(Qt::Key_Down, Qt::AltModifier);
  struct Case {
    const char* name;
    std::function<void()> prepare;  // leaves the frame cursor on the far edge row
    QAbstractSlider::SliderAction action;
    size_t first;
  };
  const Case cases[] = {
      {"down",
       [this] {
         key(Qt::Key_PageDown);
         key(Qt::Key_Up);
       },
       QAbstractSlider::SliderSingleStepAdd, 1},
      {"up", [this] { key(Qt::Key_End, Qt::ControlModifier); },
       QAbstractSlider::SliderSingleStepSub, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    key(Qt::Key_Home, Qt::ControlModifier);
    c.prepare();
    const int far = c.action == QAbstractSlider::SliderSingleStepAdd ? 0 : 9;
    ASSERT_EQ(list()->RowOf(list()->FrameCursor), far);
    ASSERT_NE(list()->RowOf(list()->SelCursor), 9 - far);
    g_pushes.window = list()->FrameCursor->Handle;
    g_pushes.proc = SetWindowProc(g_pushes.window, countingProc);
    g_pushes.pushes = 0;
    list()->ScrollBar()->triggerAction(c.action);
    SetWindowProc(g_pushes.window, g_pushes.proc);
    EXPECT_EQ(frameTitles(list()), slice(many, c.first, 10));
    EXPECT_EQ(list()->RowOf(list()->FrameCursor), 9 - far);
    EXPECT_EQ(g_pushes.pushes, 1);
  }
  EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0]);
}

// A selection sought far from the frame (further than a batch reaches to
// join it) refills the frame around it: the frame cursor goes to the
// selection and reads the frame's rows in one batch, upwards when the
// selection is below the frame (it ends the frame) and downwards when it is
// above (it starts it). A session of an older service, which has no
// backward read, steps up row by row instead and shows the same frame.
TEST_F(WordComboBoxTest, FarSeekRefillsTheFrameInOneBatch) {
  std::vector<std::u16string> titles;
  for (int i = 0; i < 300; ++i) {
    const std::string digits = std::to_string(1000 + i).substr(1);
    titles.push_back(u"w" + std::u16string(digits.begin(), digits.end()));
  }
  struct Case {
    std::u16string typed;
    size_t first;
    int pushes;  // states pushed to the frame cursor: one per call that moves it
    int oldPushes;
  };
  const Case cases[] = {
      {u"w280", 271, 2, 10},  // below: Assign, one backward read (or nine Prior steps)
      {u"w010", 10, 2, 2},    // above: Assign, one read downwards
  };
  for (const int32_t version : {LinkProtocol::Version, LinkProtocol::BackwardVersion - 1}) {
    SCOPED_TRACE(version);
    closeAll();
    // The session's version decides what the list may call.
    TBaseClient old;
    TVocabBaseSet* oldSet = nullptr;
    if (version == LinkProtocol::Version) {
      open(titles);
    } else {
      old.LinkVersion = version;
      old.ConnectService(BinDir() + "/controls_list_test");
      ASSERT_EQ(old.LinkVersion, version);
      oldSet = old.VocabMan->NewBaseSet();
      oldSet->OpenBase(u"t.dic");
      show();
      combo_->Attach(oldSet);
      combo_->SetFocus();
    }
    ASSERT_EQ(list()->FrameCursor->CanReadBackward(), version == LinkProtocol::Version);
    ASSERT_EQ(frameTitles(list()), slice(titles, 0, 10));
    g_pushes.window = list()->FrameCursor->Handle;
    g_pushes.proc = SetWindowProc(g_pushes.window, countingProc);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
      g_pushes.pushes = 0;
      type(c.typed);
      EXPECT_EQ(combo_->Cursor()->Title, c.typed);
      EXPECT_EQ(frameTitles(list()), slice(titles, c.first, 10));
      EXPECT_EQ(list()->Frame.front().Position, static_cast<int32_t>(c.first) + 1);
      EXPECT_EQ(list()->RowOf(list()->SelCursor), c.typed == u"w280" ? 9 : 0);
      EXPECT_EQ(g_pushes.pushes, version == LinkProtocol::Version ? c.pushes : c.oldPushes);
    }
    SetWindowProc(g_pushes.window, g_pushes.proc);
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0]);
    if (oldSet != nullptr) {
      combo_->Detach();
      oldSet->CloseBase(oldSet->Bases[0]);
      old.VocabMan->FreeBaseSet(oldSet);
      old.DisconnectService();
    }
  }
}

}  // namespace

namespace {

// A handler of the main cursor that tries to detach the list from inside
// the list's own seek, as a nested request of another program might.
struct TDetacher {
  TTitleList* combo = nullptr;
  bool refused = false;
  void Changed(TNotifyObject*) {
    try {
      combo->Detach();
    } catch (const std::exception&) {
      refused = true;
    }
  }
};

TEST_F(WordComboBoxTest, DetachInsideTheListsOwnCallIsRefused) {
  open(manyTitles());
  TDetacher detacher{combo_.get()};
  combo_->Cursor()->AddChangeHandler(MakeMethod<&TDetacher::Changed>(&detacher));
  QTest::keyClicks(combo_->Edit, "c");
  EXPECT_TRUE(detacher.refused);
  EXPECT_EQ(combo_->Cursor()->Title, u"c1");
  combo_->Cursor()->RemoveChangeHandler(MakeMethod<&TDetacher::Changed>(&detacher));
}

}  // namespace
