// The pending updates without their window: one update per title as typed
// (blanks around it aside), in title order, and the fate of each at Apply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/PendingUpdates.h"

namespace {

// Collects each item's Title in the order Items() gives them, so one expectation checks both which
// updates exist and their order.
std::vector<std::u16string> titles(const TPendingUpdates& updates) {
  std::vector<std::u16string> result;
  for (const TPendingUpdate& item : updates.Items()) result.push_back(item.Title);
  return result;
}

// Each case puts its titles in turn and expects the listed items. The kind alternates 0, 1 by
// index (i % 2), so a repeated title also arrives with a different kind. Every title exactly as
// put, blanks included, must still be found by IndexOf afterwards.
TEST(PendingUpdates, OneUpdatePerTitleAsTyped) {
  struct Case {
    const char* name;
    std::vector<std::u16string> put;
    std::vector<std::u16string> items;
  };
  // Traced: "cat ", "cat" and the no-break-space and tab form all come down to the one item "cat".
  // "Apple" and "apple" stay two items, "Apple" first, so titles that differ only in case are kept
  // apart.
  const Case cases[] = {
      {"blanks around a title", {u"cat ", u"cat", u"\u00A0cat\t"}, {u"cat"}},
      // No code page squeezes them to "???".
      {"titles a code page cannot hold",
       {u"\u043A\u043E\u0442", u"\u043F\u0451\u0441"},
       {u"\u043A\u043E\u0442", u"\u043F\u0451\u0441"}},
      {"characters of weight 0",
       {u"Fu\u00DF", u"Fu\u2026", u"Fu"},
       {u"Fu", u"Fu\u00DF", u"Fu\u2026"}},
      {"case", {u"apple", u"Apple"}, {u"Apple", u"apple"}},
      {"title order", {u"b", u"a", u"c"}, {u"a", u"b", u"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPendingUpdates updates;
    for (size_t i = 0; i < c.put.size(); ++i)
      updates.Put(static_cast<uint8_t>(i % 2), c.put[i], u"body " + c.put[i]);
    EXPECT_EQ(titles(updates), c.items);
    for (const std::u16string& title : c.put) EXPECT_GE(updates.IndexOf(title), 0);
  }
}

TEST(PendingUpdates, LastCommandForATitleWins) {
  TPendingUpdates updates;
  updates.Put(0, u"cat", u"a small animal");
  // Put returns the index of the item it changed: "cat " matches the existing "cat", so the result
  // is 0 and the count stays 1.
  EXPECT_EQ(updates.Put(1, u"cat ", u"a pet"), 0u);
  ASSERT_EQ(updates.Count(), 1u);
  EXPECT_EQ(updates.Items()[0].Kind, 1);
  EXPECT_EQ(updates.Items()[0].Body, u"a pet");
  // A delete keeps the item but stores an empty body, whatever body is passed.
  updates.Put(TPendingUpdates::kDelete, u"cat", u"ignored");
  EXPECT_EQ(updates.Items()[0].Body, u"");
  // A title made only of blanks trims to nothing and is refused with an exception.
  EXPECT_THROW(updates.Put(0, u" \t", u"x"), std::exception);
  // Remove matches after trimming as Put does; the second call finds nothing and returns false.
  EXPECT_TRUE(updates.Remove(u" cat"));
  EXPECT_FALSE(updates.Remove(u"cat"));
  EXPECT_TRUE(updates.Empty());
}

TEST(PendingUpdates, ApplyKeepsWhatWasRefused) {
  TPendingUpdates updates;
  for (const char16_t* title : {u"a", u"b", u"c"}) updates.Put(0, title, u"x");
  // Indices follow title order: 0 is "a", 1 is "b", 2 is "c".
  updates.SetFate(0, TUpdateFate::Applied);
  updates.SetFate(1, TUpdateFate::Refused, "The title is too long");
  updates.SetFate(2, TUpdateFate::Applied);
  EXPECT_EQ(updates.CountOf(TUpdateFate::Applied), 2u);
  // Only the Applied items go; "b" stays with its Refused fate and its message.
  updates.RemoveApplied();
  ASSERT_EQ(titles(updates), std::vector<std::u16string>{u"b"});
  EXPECT_EQ(updates.Items()[0].Fate, TUpdateFate::Refused);
  EXPECT_EQ(updates.Items()[0].Message, "The title is too long");
  // Mended, it is pending again.
  updates.Put(0, u"b", u"y");
  // A new Put on a refused title resets its fate to Pending and clears the message.
  EXPECT_EQ(updates.Items()[0].Fate, TUpdateFate::Pending);
  EXPECT_EQ(updates.Items()[0].Message, "");
}

}  // namespace
