// The list of pending updates: its items carry an update's data through the
// list's own operations (sorting, copies) and the user's selection.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "controls/UpdatesView.h"

namespace {

// The title is also set as each item's text, so sortItems orders by it: "alpha", "zeta", then the
// Cyrillic word. The item's own fields must move with it through the sort.
TEST(UpdatesView, ItemsCarryTheirUpdateThroughSortingAndSelection) {
  TUpdatesView view;
  struct Row {
    uint8_t kind;
    const char16_t* title;
    const char16_t* body;
  } rows[] = {{2, u"zeta", u"<b>z</b>"}, {0, u"alpha", u""}, {1, u"слово", u"перевод"}};
  for (const Row& r : rows) {
    TUpdateItem* item = view.Add();
    item->UpdateKind = r.kind;
    item->Title = r.title;
    item->Body = r.body;
    item->setText(QString::fromStdU16String(r.title));
  }
  ASSERT_EQ(view.count(), 3);
  view.sortItems();
  const Row* expected[] = {&rows[1], &rows[0], &rows[2]};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Item gives the row as a TUpdateItem, or null.
    TUpdateItem* item = view.Item(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->UpdateKind, expected[i]->kind);
    EXPECT_EQ(item->Title, expected[i]->title);
    EXPECT_EQ(item->Body, expected[i]->body);
  }

  // Nothing is selected until the user clicks.
  EXPECT_EQ(view.Selected(), nullptr);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QRect second = view.visualItemRect(view.item(1));
  // A click in the middle of the second row selects "zeta"; Down then moves to the third row.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, second.center());
  ASSERT_NE(view.Selected(), nullptr);
  EXPECT_EQ(view.Selected()->Title, u"zeta");
  QTest::keyClick(view.viewport(), Qt::Key_Down);
  ASSERT_NE(view.Selected(), nullptr);
  EXPECT_EQ(view.Selected()->Title, u"слово");
}

TEST(UpdatesView, InsertPlacesTheItemAndForeignItemsAreNotUpdates) {
  TUpdatesView view;
  view.Add()->Title = u"b";
  // Insert(0) places the item before "b".
  view.Insert(0)->Title = u"a";
  // An index past the end appends, so "c" lands at row 2.
  view.Insert(99)->Title = u"c";
  view.addItem(QStringLiteral("plain"));
  ASSERT_EQ(view.count(), 4);
  EXPECT_EQ(view.Item(0)->Title, u"a");
  EXPECT_EQ(view.Item(1)->Title, u"b");
  EXPECT_EQ(view.Item(2)->Title, u"c");
  // A plain QListWidgetItem is not an update, so Item returns null for it, as it does for index 4,
  // which is past the last row.
  EXPECT_EQ(view.Item(3), nullptr);
  EXPECT_EQ(view.Item(4), nullptr);
  EXPECT_EQ(AsUpdateItem(nullptr), nullptr);
}

TEST(UpdatesView, ACopyIsStillAnUpdate) {
  TUpdatesView view;
  TUpdateItem* item = view.Add();
  item->UpdateKind = 3;
  item->Title = u"word";
  item->Body = u"body";
  item->setText(QStringLiteral("word"));
  // The clone belongs to no list, so the unique_ptr owns it. It must keep its update type and copy
  // UpdateKind, Title, Body and the text.
  std::unique_ptr<QListWidgetItem> copy(item->clone());
  TUpdateItem* update = AsUpdateItem(copy.get());
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->UpdateKind, 3);
  EXPECT_EQ(update->Title, u"word");
  EXPECT_EQ(update->Body, u"body");
  EXPECT_EQ(update->text(), QStringLiteral("word"));
}

}  // namespace
