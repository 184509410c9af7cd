// Cursors: the merged walk over several bases, seeks, finds, bodies, two
// cursors on one set, and Assign.
#include "tests/service/ServiceFixture.h"

namespace svctest {
namespace {

using ::testing::ElementsAre;

TEST_F(ServiceTest, CursorMergesTheTitlesOfTwoBases) {
  WriteDicTitles(Dic("one.dic"), {u"a", u"c"});
  WriteDicTitles(Dic("two.dic"), {u"b", u"c"});
  Start();
  TSession s = Open({u"one.dic", u"two.dic"});
  TProxy& c = *s.Cursor;
  const HWND one = s.Bases[0]->Peer, two = s.Bases[1]->Peer;
  EXPECT_EQ(c.Title, u"a");
  EXPECT_THAT(c.Handles, ElementsAre(one));
  EXPECT_EQ(c.Position, 1);
  EXPECT_FALSE(TClient::Move(c, LinkMsg::Prior));
  EXPECT_EQ(c.Title, u"a");
  ASSERT_TRUE(TClient::Move(c, LinkMsg::Next));
  EXPECT_EQ(c.Title, u"b");
  EXPECT_THAT(c.Handles, ElementsAre(two));
  EXPECT_EQ(c.Position, 2);
  ASSERT_TRUE(TClient::Move(c, LinkMsg::Next));
  EXPECT_EQ(c.Title, u"c");
  EXPECT_EQ(c.Handles.size(), 2u);
  EXPECT_EQ(c.Position, 4);
  EXPECT_TRUE(c.AtEnd);
  const size_t pushes = c.Received.size();
  EXPECT_FALSE(TClient::Move(c, LinkMsg::Next));
  EXPECT_EQ(c.Received.size(), pushes);  // nothing moved, nothing pushed
  c.Args();
  EXPECT_EQ(c.CallInt(LinkMsg::GetPosition, LinkItem::Outcome), 4);
  EXPECT_EQ(TClient::Body(c, two), u"body of c");
  ASSERT_TRUE(TClient::Move(c, LinkMsg::Prior));
  EXPECT_EQ(c.Title, u"b");
  ASSERT_TRUE(TClient::Move(c, LinkMsg::Last));
  EXPECT_EQ(c.Title, u"c");
  ASSERT_TRUE(TClient::Move(c, LinkMsg::First));
  EXPECT_EQ(c.Title, u"a");
}

TEST_F(ServiceTest, SeekWideLandsOnTheBestPrefix) {
  WriteDicTitles(Dic("one.dic"), {u"apple", u"banana", u"cherry"});
  WriteDicTitles(Dic("two.dic"), {u"apricot", u"blueberry"});
  Start();
  TSession s = Open({u"one.dic", u"two.dic"});
  const struct {
    std::u16string text, title;
  } cases[] = {
      {u"ap", u"apple"},      // the smallest title that begins with the text
      {u"APR", u"apricot"},   // primary weights only
      {u"b", u"banana"},      // across the bases
      {u"bz", u"blueberry"},  // none begins with it: the largest before it
      {u"0", u"apple"},       // none before it: the smallest after it
      {u"zz", u"cherry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    EXPECT_TRUE(TClient::Seek(*s.Cursor, c.text));
    EXPECT_EQ(s.Cursor->Title, c.title);
  }
  // The system code page form: no shared first character goes to the first title.
  EXPECT_TRUE(TClient::Seek(*s.Cursor, u"blu", 1));
  EXPECT_TRUE(TClient::Seek(*s.Cursor, u"%%", 0));
  EXPECT_EQ(s.Cursor->Title, u"apple");
  EXPECT_TRUE(TClient::Seek(*s.Cursor, u"blx", 0));
  EXPECT_EQ(s.Cursor->Title, u"blueberry");
}

TEST_F(ServiceTest, FindLeavesTheCursorWithoutPosition) {
  WriteDicTitles(Dic("one.dic"), {u"a", u"c"});
  WriteDicTitles(Dic("two.dic"), {u"b", u"c"});
  Start();
  TSession s = Open({u"one.dic", u"two.dic"});
  TProxy& c = *s.Cursor;
  EXPECT_FALSE(TClient::Find(c, u"zz"));
  EXPECT_EQ(c.Title, u"");
  EXPECT_EQ(c.Position, -1);
  EXPECT_FALSE(TClient::Move(c, LinkMsg::Next));
  EXPECT_TRUE(TClient::Find(c, u"C"));
  EXPECT_EQ(c.Title, u"C");
  EXPECT_EQ(c.Handles.size(), 2u);
  EXPECT_EQ(c.Position, -1);
  EXPECT_FALSE(TClient::Move(c, LinkMsg::Next));
  EXPECT_EQ(TClient::Body(c, s.Bases[0]->Peer), u"body of c");
  EXPECT_TRUE(TClient::Find(c, u"b", 0));
  EXPECT_THAT(c.Handles, ElementsAre(s.Bases[1]->Peer));
  // A base that is not current answers an empty body.
  EXPECT_EQ(TClient::Body(c, s.Bases[0]->Peer), u"");
  EXPECT_EQ(TClient::Body(c, 12345), u"");
}

TEST_F(ServiceTest, TwoCursorsOnOneSetKeepTheirOwnWalks) {
  WriteDicTitles(Dic("one.dic"), {u"a", u"c", u"e", u"g"});
  WriteDicTitles(Dic("two.dic"), {u"b", u"d", u"f"});
  Start();
  TSession s = Open({u"one.dic", u"two.dic"});
  auto second = TClient::NewCursor(*s.Set);
  ASSERT_TRUE(TClient::Seek(*second, u"d"));
  std::u16string first_walk, second_walk;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(TClient::Move(*s.Cursor, LinkMsg::Next));
    first_walk += s.Cursor->Title;
    ASSERT_TRUE(TClient::Move(*second, LinkMsg::Next));
    second_walk += second->Title;
  }
  EXPECT_EQ(first_walk, u"bcd");
  EXPECT_EQ(second_walk, u"efg");
  EXPECT_EQ(TClient::Body(*s.Cursor, s.Bases[1]->Peer), u"body of d");
  EXPECT_EQ(TClient::Body(*second, s.Bases[0]->Peer), u"body of g");
  TClient::FreeCursor(*s.Set, second->Peer);
}

// A move outside a bracket reaches the proxy as its state and the notice of
// the change, in one call: a walk costs the move, that call and the body.
TEST_F(ServiceTest, AMoveReachesTheProxyInOneCall) {
  WriteDicTitles(Dic("one.dic"), {u"a", u"b", u"c"});
  Start();
  TSession s = Open({u"one.dic"});
  TProxy& cursor = *s.Cursor;
  const size_t received = cursor.Received.size();
  const int calls = cursor.Calls;
  ASSERT_TRUE(TClient::Move(cursor, LinkMsg::Next));
  EXPECT_EQ(cursor.Title, u"b");
  EXPECT_EQ(std::vector<UINT>(cursor.Received.begin() + long(received), cursor.Received.end()),
            (std::vector<UINT>{LinkMsg::StateChanged, LinkMsg::DoChange}));
  EXPECT_EQ(cursor.Calls - calls, 1);
}

TEST_F(ServiceTest, AssignTakesTheOtherCursorsPlace) {
  WriteDicTitles(Dic("one.dic"), {u"a", u"c"});
  WriteDicTitles(Dic("two.dic"), {u"b", u"c"});
  Start();
  TSession s = Open({u"one.dic", u"two.dic"});
  auto second = TClient::NewCursor(*s.Set);
  ASSERT_TRUE(TClient::Move(*s.Cursor, LinkMsg::Last));
  second->Args().WriteInteger(LinkItem::Handle, s.Cursor->Peer);
  second->Call(LinkMsg::Assign);
  EXPECT_EQ(second->Title, u"c");
  EXPECT_EQ(second->Position, 4);
  EXPECT_EQ(second->Handles, s.Cursor->Handles);
  ASSERT_TRUE(TClient::Move(*second, LinkMsg::Prior));
  EXPECT_EQ(second->Title, u"b");
  // From a cursor at the same position nothing is sent.
  ASSERT_TRUE(TClient::Move(*s.Cursor, LinkMsg::Prior));
  const size_t pushes = second->Received.size();
  second->Args().WriteInteger(LinkItem::Handle, s.Cursor->Peer);
  second->Call(LinkMsg::Assign);
  EXPECT_EQ(second->Received.size(), pushes);
  // Numbers the cursor does not handle answer "not implemented".
  second->Args();
  EXPECT_THROW(second->Call(LinkMsg::Assign + 1), Exception);
}

// A client that frees a cursor, and then its whole set, while the cursor
// pushes its move: both frees answer success, the move still answers, and
// the handles are dead afterwards.
TEST_F(ServiceTest, ACursorAndItsSetFreedFromInsideTheCursorsCallBackGoAfterIt) {
  WriteDicTitles(Dic("one.dic"), {u"a", u"b"});
  Start();
  TSession s = Open({u"one.dic"});
  std::string errors;
  bool done = false;
  s.Cursor->OnState = [&] {
    if (done) return;
    done = true;
    try {
      TClient::FreeCursor(*s.Set, s.Cursor->Peer);
      s.Client->FreeBaseSet(*s.Set);
    } catch (const std::exception& e) {
      errors = e.what();
    }
  };
  ASSERT_TRUE(TClient::Move(*s.Cursor, LinkMsg::Next));
  EXPECT_EQ(errors, "");
  EXPECT_EQ(s.Cursor->Title, u"b");
  // Neither handle reaches anything any more.
  try {
    TClient::Body(*s.Cursor, s.Bases[0]->Peer);
    ADD_FAILURE() << "a freed cursor answered";
  } catch (const ELocal& e) {
    EXPECT_EQ(e.HelpContext, kErrEmptyReadBuffer) << e.what();
  }
  ExpectCode([&] { s.Client->FreeBaseSet(*s.Set); }, 141, "Unknown BaseSet");
  // The base went with its set: nothing holds the file open.
  auto other = s.Client->NewBaseSet();
  TClient::DeleteBase(*other, u"one.dic");
  s.Client->FreeBaseSet(*other);
}

TEST_F(ServiceTest, TheLastClientLeavingFromInsideACallBackEndsTheServiceAfterIt) {
  WriteDicTitles(Dic("one.dic"), {u"a", u"b"});
  Start();
  TSession s = Open({u"one.dic"});
  bool left = false;
  s.Cursor->OnState = [&] {
    if (left) return;
    left = true;
    s.Client->Disconnect();
  };
  EXPECT_TRUE(TClient::Move(*s.Cursor, LinkMsg::Next));
  EXPECT_EQ(s.Cursor->Title, u"b");
  // TearDown checks that the service then ends cleanly.
}

TEST_F(ServiceTest, CursorOfASetWithoutBasesHasNoTitle) {
  Start();
  TSession s = Open({});
  EXPECT_FALSE(TClient::Move(*s.Cursor, LinkMsg::First));
  EXPECT_FALSE(TClient::Seek(*s.Cursor, u"a"));
  EXPECT_EQ(s.Cursor->Title, u"");
  EXPECT_EQ(s.Cursor->Position, -1);
}

}  // namespace
}  // namespace svctest
