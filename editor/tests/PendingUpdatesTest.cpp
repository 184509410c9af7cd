// The pending updates: a title is its own key (trimmed of blanks only), Apply's
// report keeps the refused ones, and the source file of a lost link compiles
// back into the same entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/PendingUpdates.h"

namespace {

TEST(PendingUpdates, ATitleIsItsOwnKey) {
  TPendingUpdates updates;
  updates.Add(u"cat", ukInsert, u"first");
  updates.Add(u"cat ", ukUpdate, u"second");           // trailing blank: the same title
  updates.Add(u"\u00a0cat", ukUpdate, u"third");       // a no-break space is a blank too
  updates.Add(u"Cat", ukInsert, u"other");             // another title
  updates.Add(u"\u0416\u0443\u043a", ukInsert, u"a");  // two titles a code page
  updates.Add(u"\u0416\u0443\u0440", ukInsert, u"b");  // would squeeze alike
  updates.Add(u"Fu\u00df", ukInsert, u"foot");
  updates.Add(u"\u2026und", ukInsert, u"and");
  ASSERT_EQ(updates.Count(), 6);
  const int cat = updates.Find(u"cat");
  ASSERT_GE(cat, 0);
  EXPECT_EQ(updates.Item(cat).Body, u"third");
  EXPECT_EQ(updates.Item(cat).Kind, ukUpdate);
  EXPECT_GE(updates.Find(u"Fu\u00df"), 0);
  EXPECT_EQ(updates.Find(u"Fu"), -1);
  EXPECT_GE(updates.Find(u"\u2026und"), 0);
  updates.Add(u"cat", ukDelete, u"ignored");
  EXPECT_TRUE(updates.Item(updates.Find(u"cat")).Body.empty());
}

TEST(PendingUpdates, SettleDropsTheAppliedAndKeepsTheRefusedWithTheirReason) {
  TPendingUpdates updates;
  for (const char16_t* t : {u"a", u"b", u"c", u"d"}) updates.Add(t, ukInsert, u"x");
  int changes = 0;
  QObject::connect(&updates, &TPendingUpdates::Changed, [&] { ++changes; });
  updates.Settle({0, 2, 3}, {{1, "Title too long"}});
  ASSERT_EQ(updates.Count(), 1);
  EXPECT_EQ(updates.Item(0).Title, u"b");
  EXPECT_EQ(updates.Item(0).Refusal, "Title too long");
  EXPECT_EQ(updates.RefusedCount(), 1);
  EXPECT_EQ(changes, 1);
  updates.Add(u"b", ukUpdate, u"y");
  EXPECT_TRUE(updates.Item(0).Refusal.empty()) << "a new command forgets the refusal";
}

TEST(PendingUpdates, TheSourceFileHoldsInsertsAndUpdatesAndNamesWhatItCannotHold) {
  TPendingUpdates updates;
  updates.Add(u"zebra", ukInsert, u"stripes");
  updates.Add(u"apple", ukDelete, u"");
  updates.Add(u"\u0416", ukInsert, u"beetle");  // not in code page 1252
  TPendingUpdates::TSourceHeader header;
  header.FileName = u"a-pending.dic";
  header.Name = u"Words";
  std::vector<std::u16string> skipped;
  const std::string source = updates.AsSource(header, skipped);
  EXPECT_NE(source.find("<filename>a-pending.dic</filename>"), std::string::npos);
  EXPECT_NE(source.find("<title>zebra</title>"), std::string::npos) << source;
  EXPECT_EQ(source.find("apple"), std::string::npos);
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::u16string>{u"apple", u"\u0416"}));
}

}  // namespace
