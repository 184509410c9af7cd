// The batch methods of link protocol version 2 against the real service: a
// put of many entries that stops at a refused one, a cursor's read of many
// entries (and, from version 4, backwards), bad counts, and a client of
// version 1 beside one of version 2.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "dictionary/DicCompiler.h"
#include "tests/service/ServiceFixture.h"

namespace svctest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct TReadAnswer {
  std::vector<int32_t> Positions;
  std::vector<std::u16string> Titles;
  // Per entry: (base window, body) in the answer's order.
  std::vector<std::vector<std::pair<HWND, std::u16string>>> Bodies;
  bool AtEnd = false;
  int32_t Code = 0;
};

// ReadEntries from the current title (or the next one); `from` may also be
// any other ReadFrom value.
TReadAnswer ReadEntries(TProxy& cursor, int32_t count, bool bodies, int32_t from) {
  TTransferMan& t = cursor.Args();
  t.WriteInteger(LinkItem::Count, count);
  t.WriteInteger(LinkItem::WithBodies, bodies ? 1 : 0);
  t.WriteInteger(LinkItem::ReadFrom, from);
  cursor.Call(LinkMsg::ReadEntries);
  TTransferMan& r = *cursor.Transfer;
  TReadAnswer answer;
  const int32_t n = r.ReadInteger(LinkItem::Count);
  for (int32_t i = 0; i < n; ++i) {
    answer.Positions.push_back(r.ReadInteger(LinkItem::Position));
    answer.Titles.push_back(r.ReadWideString(LinkItem::Title));
    answer.Bodies.emplace_back();
    if (!bodies) continue;
    const int32_t m = r.ReadInteger(LinkItem::Count);
    for (int32_t j = 0; j < m; ++j) {
      const HWND base = r.ReadInteger(LinkItem::Handle);
      answer.Bodies.back().emplace_back(base, r.ReadWideString(LinkItem::Body));
    }
  }
  answer.AtEnd = r.ReadBoolean(LinkItem::Outcome);
  if (r.NextItemIs(LinkItem::RefusedCode)) answer.Code = r.ReadInteger(LinkItem::RefusedCode);
  return answer;
}

const std::u16string kTooLong(kDicMaxTitleBytes + 1, u'x');

TEST_F(ServiceTest, APutOfManyStopsAtTheRefusedEntryAndKeepsTheOnesBefore) {
  WriteDicTitles(Dic("a.dic"), {u"a", u"z"});
  Start();
  TSession s = Open({u"a.dic"});
  TProxy& base = *s.Bases[0];
  // Outside a bracket of the client: the batch is one bracket of its own,
  // so the dictionary is rebuilt once, with the entries before the refusal.
  const TPutAnswer answer =
      PutEntries(base, {{u"b", u"bee"}, {u"c", u"sea"}, {kTooLong, u"long"}, {u"d", u"dee"}});
  EXPECT_EQ(answer.Taken, 2);
  EXPECT_EQ(answer.Code, 1);
  EXPECT_THAT(answer.Text, HasSubstr("a title may take at most"));
  EXPECT_EQ(base.Count(LinkMsg::DoChange), 1);
  EXPECT_THAT(TitlesOf(Dic("a.dic")), ElementsAre(u"a", u"b", u"c", u"z"));
  // The service showed the refusal as it shows the single put's.
  EXPECT_THAT(service_->ErrorOutput(), HasSubstr("a title may take at most"));

  // Inside the client's bracket the entries wait for its end, each under the
  // single put's rules (a second put of a title joins the bodies; an empty
  // body deletes).
  base.Args();
  base.Call(LinkMsg::BeginUpdate);
  EXPECT_EQ(PutEntries(base, {{u"b", u"more"}, {u"z", u""}, {u"e", u"ee"}}).Taken, 3);
  EXPECT_THAT(TitlesOf(Dic("a.dic")), ElementsAre(u"a", u"b", u"c", u"z"));
  base.Args();
  base.Call(LinkMsg::EndUpdate);
  EXPECT_THAT(TitlesOf(Dic("a.dic")), ElementsAre(u"a", u"b", u"c", u"e"));
  ASSERT_TRUE(TClient::Find(*s.Cursor, u"b"));
  EXPECT_EQ(TClient::Body(*s.Cursor, base.Peer), u"more");
}

TEST_F(ServiceTest, APutOfManyWithABadCountPutsNothing) {
  WriteDicTitles(Dic("a.dic"), {u"a"});
  Start();
  TSession s = Open({u"a.dic"});
  TProxy& base = *s.Bases[0];
  const struct {
    int32_t Count;
    int Entries;
  } cases[] = {{-1, 0}, {3, 2}, {1000000000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    ExpectCode(
        [&] {
          TTransferMan& t = base.Args();
          t.WriteInteger(LinkItem::Count, c.Count);
          for (int i = 0; i < c.Entries; ++i) {
            t.WriteWideString(LinkItem::Title, u"b" + std::u16string(size_t(i), u'b'));
            t.WriteWideString(LinkItem::Body, u"x");
          }
          base.Call(LinkMsg::PutEntries);
        },
        5);
  }
  EXPECT_THAT(TitlesOf(Dic("a.dic")), ElementsAre(u"a"));
}

TEST_F(ServiceTest, AReadOfManyWalksLikeNextAndPushesTheStateOnce) {
  // Two bases, (a, c) and (b, c): c is in both.
  WriteDic(Dic("one.dic"), {{u"a", u"a1"}, {u"c", u"c1"}});
  WriteDic(Dic("two.dic"), {{u"b", u"b2"}, {u"c", u"c2"}});
  Start();
  TSession s = Open({u"one.dic", u"two.dic"});
  TProxy& cursor = *s.Cursor;
  const HWND one = s.Bases[0]->Peer, two = s.Bases[1]->Peer;
  ASSERT_TRUE(TClient::Move(cursor, LinkMsg::First));
  const size_t pushes = cursor.Received.size();

  TReadAnswer r = ReadEntries(cursor, 2, true, false);
  EXPECT_THAT(r.Titles, ElementsAre(u"a", u"b"));
  EXPECT_THAT(r.Positions, ElementsAre(1, 2));
  ASSERT_EQ(r.Bodies.size(), 2u);
  EXPECT_THAT(r.Bodies[0], ElementsAre(std::make_pair(one, std::u16string(u"a1"))));
  EXPECT_THAT(r.Bodies[1], ElementsAre(std::make_pair(two, std::u16string(u"b2"))));
  EXPECT_FALSE(r.AtEnd);
  // The cursor stands on the last entry read, pushed once (state and notice).
  EXPECT_EQ(cursor.Title, u"b");
  EXPECT_EQ(cursor.Position, 2);
  EXPECT_EQ(cursor.Received.size(), pushes + 2);

  r = ReadEntries(cursor, 10, true, true);
  EXPECT_THAT(r.Titles, ElementsAre(u"c"));
  EXPECT_THAT(r.Positions, ElementsAre(4));
  ASSERT_EQ(r.Bodies.size(), 1u);
  EXPECT_THAT(r.Bodies[0],
              ::testing::UnorderedElementsAre(std::make_pair(one, std::u16string(u"c1")),
                                              std::make_pair(two, std::u16string(u"c2"))));
  EXPECT_TRUE(r.AtEnd);
  EXPECT_TRUE(cursor.AtEnd);

  // Past the last title there is nothing, and the cursor stays.
  const size_t before = cursor.Received.size();
  r = ReadEntries(cursor, 10, false, true);
  EXPECT_TRUE(r.Titles.empty());
  EXPECT_TRUE(r.AtEnd);
  EXPECT_EQ(cursor.Title, u"c");
  EXPECT_EQ(cursor.Received.size(), before);

  // Titles only, from the first; a count of 0 reads nothing.
  ASSERT_TRUE(TClient::Move(cursor, LinkMsg::First));
  r = ReadEntries(cursor, 0, false, false);
  EXPECT_TRUE(r.Titles.empty());
  r = ReadEntries(cursor, 3, false, false);
  EXPECT_THAT(r.Titles, ElementsAre(u"a", u"b", u"c"));
  EXPECT_TRUE(r.Bodies[2].empty());
  // A cursor without a title (after a failed find) reads nothing.
  EXPECT_FALSE(TClient::Find(cursor, u"nothing"));
  r = ReadEntries(cursor, 3, false, false);
  EXPECT_TRUE(r.Titles.empty());
  EXPECT_TRUE(r.AtEnd);
}

// What one Prior step (or the start) leaves: the cursor's title, position
// and the bodies of its current bases in their order.
struct TStep {
  std::u16string Title;
  int32_t Position = -1;
  std::vector<std::pair<HWND, std::u16string>> Bodies;
  bool operator==(const TStep&) const = default;
};

void PrintTo(const TStep& step, std::ostream* out) {
  *out << WideToUtf8(step.Title) << "@" << step.Position;
  for (const auto& [base, body] : step.Bodies) *out << " " << base << ":" << WideToUtf8(body);
}

TStep StepOf(TProxy& cursor) {
  TStep step{cursor.Title, cursor.Position, {}};
  for (HWND base : cursor.Handles) step.Bodies.emplace_back(base, TClient::Body(cursor, base));
  return step;
}

TEST_F(ServiceTest, AReadBackwardsAnswersWhatPriorStepsGive) {
  // Three bases; c is in all three, e in two.
  WriteDic(Dic("one.dic"), {{u"a", u"a1"}, {u"c", u"c1"}, {u"e", u"e1"}});
  WriteDic(Dic("two.dic"), {{u"b", u"b2"}, {u"c", u"c2"}});
  WriteDic(Dic("three.dic"), {{u"c", u"c3"}, {u"d", u"d3"}, {u"e", u"e3"}});
  Start();
  TSession s = Open({u"one.dic", u"two.dic", u"three.dic"}, true, LinkProtocol::Version);
  TProxy& cursor = *s.Cursor;
  // The truth: Prior steps from the last title to the first.
  std::vector<TStep> walk;
  ASSERT_TRUE(TClient::Move(cursor, LinkMsg::Last));
  do {
    walk.push_back(StepOf(cursor));
  } while (TClient::Move(cursor, LinkMsg::Prior));
  ASSERT_EQ(walk.size(), 5u);
  ASSERT_EQ(walk[2].Bodies.size(), 3u);  // c, from every base

  const struct {
    const char* Start;  // the title sought first
    int32_t From;
    int32_t Count;
  } cases[] = {
      {"e", LinkProtocol::ReadBackFromCurrent, 100},  // every title, down to the first
      {"e", LinkProtocol::ReadBackFromPrior, 2},      // stops at the count, on a shared title
      {"c", LinkProtocol::ReadBackFromCurrent, 2},
      {"b", LinkProtocol::ReadBackFromPrior, 5},  // reaches the first title
      {"a", LinkProtocol::ReadBackFromCurrent, 5},
      {"a", LinkProtocol::ReadBackFromPrior, 5},  // nothing precedes the first title
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Start) + " from " + std::to_string(c.From));
    const std::u16string start(c.Start, c.Start + 1);
    ASSERT_TRUE(TClient::Seek(cursor, start));
    const TStep before = StepOf(cursor);
    size_t at = 0;
    while (walk[at].Title != start) ++at;
    at += c.From == LinkProtocol::ReadBackFromPrior ? 1 : 0;
    const size_t end = std::min(walk.size(), at + static_cast<size_t>(c.Count));

    const TReadAnswer r = ReadEntries(cursor, c.Count, true, c.From);
    std::vector<TStep> read;
    for (size_t i = 0; i < r.Titles.size(); ++i)
      read.push_back(TStep{r.Titles[i], r.Positions[i], r.Bodies[i]});
    std::vector<TStep> expected(walk.begin() + static_cast<ptrdiff_t>(std::min(at, end)),
                                walk.begin() + static_cast<ptrdiff_t>(end));
    // The current title comes as the cursor holds it (a seek may list its
    // bases in another order than a step does).
    if (c.From == LinkProtocol::ReadBackFromCurrent) expected.front() = before;
    EXPECT_EQ(read, expected);
    // "No title follows" reads, backwards, "none precedes".
    EXPECT_EQ(r.AtEnd, at + static_cast<size_t>(c.Count) > walk.size());
    // The cursor stands on the last entry read, or stays.
    EXPECT_EQ(StepOf(cursor), expected.empty() ? before : expected.back());
  }
}

TEST_F(ServiceTest, AReadOfManyStopsAtItsSizeAndTheNextReadGoesOn) {
  // Bodies of 64 KiB each: an answer holds about four of them.
  std::vector<TEntrySpec> entries;
  for (char16_t c = u'a'; c <= u'l'; ++c)
    entries.push_back({std::u16string(1, c), std::u16string(32 * 1024, c)});
  WriteDic(Dic("big.dic"), entries);
  Start();
  TSession s = Open({u"big.dic"}, true, LinkProtocol::Version);
  TProxy& cursor = *s.Cursor;
  std::vector<std::u16string> expected;
  for (const TEntrySpec& e : entries) expected.push_back(e.Title);
  // Forwards from the first title, and backwards from the last.
  for (const bool backward : {false, true}) {
    SCOPED_TRACE(backward ? "backwards" : "forwards");
    ASSERT_TRUE(TClient::Move(cursor, backward ? LinkMsg::Last : LinkMsg::First));
    std::vector<std::u16string> titles;
    TReadAnswer r =
        ReadEntries(cursor, 1000, true, backward ? LinkProtocol::ReadBackFromCurrent : 0);
    EXPECT_LT(r.Titles.size(), entries.size());
    for (;;) {
      for (size_t i = 0; i < r.Titles.size(); ++i) {
        titles.push_back(r.Titles[i]);
        ASSERT_EQ(r.Bodies[i].size(), 1u);
        EXPECT_EQ(r.Bodies[i][0].second, std::u16string(32 * 1024, r.Titles[i][0]));
      }
      if (r.AtEnd) break;
      r = ReadEntries(cursor, 1000, true, backward ? LinkProtocol::ReadBackFromPrior : 1);
    }
    if (backward) std::reverse(titles.begin(), titles.end());
    EXPECT_EQ(titles, expected);
  }
}

// The backward read came with version 4: a client that connected with an
// older version is refused it as any other wrong argument (code 5), and the
// cursor stays; a client of version 4 is refused a start that no version has.
TEST_F(ServiceTest, TheBackwardReadIsRefusedToAnOlderClient) {
  WriteDicTitles(Dic("a.dic"), {u"a", u"b", u"c"});
  Start();
  TSession old = Open({u"a.dic"}, true, LinkProtocol::BackwardVersion - 1);
  ASSERT_TRUE(TClient::Move(*old.Cursor, LinkMsg::Last));
  for (const int32_t from : {LinkProtocol::ReadBackFromCurrent, LinkProtocol::ReadBackFromPrior}) {
    SCOPED_TRACE(from);
    ExpectCode([&] { ReadEntries(*old.Cursor, 2, false, from); }, kErrWrongReadID,
               "Wrong start " + std::to_string(from) + " of a batch read");
    EXPECT_EQ(old.Cursor->Title, u"c");
  }
  // Forwards it reads as before.
  ASSERT_TRUE(TClient::Move(*old.Cursor, LinkMsg::First));
  EXPECT_THAT(ReadEntries(*old.Cursor, 5, false, 1).Titles, ElementsAre(u"b", u"c"));

  TSession current = Open({u"a.dic"}, true, LinkProtocol::Version);
  for (const int32_t from : {-1, LinkProtocol::ReadBackFromPrior + 1}) {
    SCOPED_TRACE(from);
    ExpectCode([&] { ReadEntries(*current.Cursor, 2, false, from); }, kErrWrongReadID,
               "Wrong start");
  }
  EXPECT_THAT(ReadEntries(*current.Cursor, 5, false, LinkProtocol::ReadBackFromCurrent).Titles,
              ElementsAre(u"a"));
}

TEST_F(ServiceTest, ClientsOfBothVersionsAreServedSideBySide) {
  WriteDicTitles(Dic("a.dic"), {u"a", u"c"});
  Start();
  // A client of version 1 knows the single-entry methods only.
  auto old_client = std::make_unique<TClient>(service_->Window(), 1, u"/old/Scrivano");
  auto old_set = old_client->NewBaseSet();
  auto old_base = TClient::OpenBase(*old_set, u"a.dic");
  auto old_cursor = TClient::NewCursor(*old_set);
  TSession s = Open({u"a.dic"});  // version 1 as well: the fixture's client
  auto new_client =
      std::make_unique<TClient>(service_->Window(), LinkProtocol::Version, u"/new/Scrivano");
  auto new_set = new_client->NewBaseSet();
  auto new_base = TClient::OpenBase(*new_set, u"a.dic");
  auto new_cursor = TClient::NewCursor(*new_set);

  TClient::Put(*old_base, u"b", u"from the old client");
  EXPECT_EQ(PutEntries(*new_base, {{u"d", u"from the new client"}}).Taken, 1);
  EXPECT_THAT(TitlesOf(Dic("a.dic")), ElementsAre(u"a", u"b", u"c", u"d"));

  std::vector<std::u16string> walked;
  ASSERT_TRUE(TClient::Move(*old_cursor, LinkMsg::First));
  do {
    walked.push_back(old_cursor->Title);
  } while (TClient::Move(*old_cursor, LinkMsg::Next));
  ASSERT_TRUE(TClient::Move(*new_cursor, LinkMsg::First));
  EXPECT_EQ(ReadEntries(*new_cursor, 100, false, false).Titles, walked);

  TClient::FreeCursor(*new_set, new_cursor->Peer);
  TClient::CloseBase(*new_set, new_base->Peer);
  new_client->FreeBaseSet(*new_set);
  new_client->Disconnect();
  TClient::FreeCursor(*old_set, old_cursor->Peer);
  TClient::CloseBase(*old_set, old_base->Peer);
  old_client->FreeBaseSet(*old_set);
  old_client->Disconnect();
}

}  // namespace
}  // namespace svctest
