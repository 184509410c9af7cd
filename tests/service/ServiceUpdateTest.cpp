// Update brackets and rebuilds: pending bodies, deletions, brackets without
// changes, aborted rebuilds, one bracket at a time, names, and the other
// clients following the new content.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dictionary/DicCompiler.h"
#include "dictionary/DicTable.h"
#include "tests/service/ServiceFixture.h"

namespace svctest {
namespace {

using ::testing::ElementsAre;

// Reads the whole file in binary mode, so the abort test can compare the dictionary byte for byte
// before and after; a file that cannot be opened yields an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A rebuild puts a new file in the dictionary's place, so a changed inode shows that a rebuild
// ran. The stat result is not checked, so a missing file gives 0 from the zeroed struct.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// Sends a call that takes no arguments: the argument area is cleared first, then the message is
// sent. The tests use it for BeginUpdate, EndUpdate, DiscardChanges, BeginParams and EndParams.
void Bracket(TProxy& base, UINT number) {
  base.Args();
  base.Call(number);
}

TEST_F(ServiceTest, TwoPutsOfOneTitleInABracketJoinTheirBodies) {
  WriteDicTitles(Dic("a.dic"), {u"a", u"c"});
  Start();
  TSession s = Open({u"a.dic"});
  TProxy& base = *s.Bases[0];
  Bracket(base, LinkMsg::BeginUpdate);
  TClient::Put(base, u"b", u"x");
  TClient::Put(base, u"b", u"y");
  // "c" is already in the file, so its new body replaces the old one instead of being joined to
  // it, as the check on "c" below shows.
  TClient::Put(base, u"c", u"new c");
  // Puts inside the bracket are only held, so no DoChange has reached the client before EndUpdate.
  EXPECT_EQ(base.Count(LinkMsg::DoChange), 0);
  Bracket(base, LinkMsg::EndUpdate);
  EXPECT_EQ(base.Count(LinkMsg::DoChange), 1);
  EXPECT_EQ(base.EntryCount, 3);  // pushed after the rebuild
  EXPECT_THAT(TitlesOf(Dic("a.dic")), ElementsAre(u"a", u"b", u"c"));
  ASSERT_TRUE(TClient::Find(*s.Cursor, u"b"));
  EXPECT_EQ(TClient::Body(*s.Cursor, base.Peer), u"x; y");
  ASSERT_TRUE(TClient::Find(*s.Cursor, u"c"));
  EXPECT_EQ(TClient::Body(*s.Cursor, base.Peer), u"new c");
  // The rebuild leaves no temp file beside the dictionary.
  EXPECT_FALSE(std::filesystem::exists(Dic("a.tmp")));
  // The names travel to the new file.
  base.Args();
  base.Call(LinkMsg::GetName);
  EXPECT_EQ(base.Transfer->ReadWideString(LinkItem::DicName), u"Test");
}

TEST_F(ServiceTest, DeletingTitlesOutsideABracketRebuildsAtOnce) {
  WriteDicTitles(Dic("a.dic"), {u"a", u"b", u"c"});
  Start();
  TSession s = Open({u"a.dic"});
  // Outside a bracket each Delete rebuilds at once. Deleting the absent "zz" changes nothing and
  // raises no error.
  TClient::Delete(*s.Bases[0], u"b");
  EXPECT_THAT(TitlesOf(Dic("a.dic")), ElementsAre(u"a", u"c"));
  TClient::Delete(*s.Bases[0], u"zz");
  EXPECT_THAT(TitlesOf(Dic("a.dic")), ElementsAre(u"a", u"c"));
  // A put then a delete of one title leaves the put with "; " after it.
  Bracket(*s.Bases[0], LinkMsg::BeginUpdate);
  TClient::Put(*s.Bases[0], u"d", u"x");
  TClient::Delete(*s.Bases[0], u"d");
  Bracket(*s.Bases[0], LinkMsg::EndUpdate);
  ASSERT_TRUE(TClient::Find(*s.Cursor, u"d"));
  EXPECT_EQ(TClient::Body(*s.Cursor, s.Bases[0]->Peer), u"x; ");
  // Entries the dictionary cannot hold are refused at once; the bracket keeps
  // what it has.
  Bracket(*s.Bases[0], LinkMsg::BeginUpdate);
  TClient::Put(*s.Bases[0], u"e", u"kept");
  // A title of only spaces is refused with this message. The bracket stays open with "e" still
  // pending.
  ExpectCode([&] { TClient::Put(*s.Bases[0], u"  ", u"x"); }, 1, "An entry needs a title");
  ExpectCode([&] { TClient::Put(*s.Bases[0], u"f", u"\x04unfinished"); }, 1, "Unexpected lexeme");
  // A 300-character title is accepted and sorts after "e".
  const std::u16string long_title(300, u'q');
  TClient::Put(*s.Bases[0], long_title, u"long");
  Bracket(*s.Bases[0], LinkMsg::EndUpdate);
  EXPECT_THAT(TitlesOf(Dic("a.dic")), ElementsAre(u"a", u"c", u"d", u"e", long_title));
}

TEST_F(ServiceTest, ABracketWithoutChangesDoesNotRebuild) {
  WriteDicTitles(Dic("a.dic"), {u"a"});
  Start();
  TSession s = Open({u"a.dic"}, false);
  // Recorded so the test can show that the file is never replaced.
  const ino_t before = InodeOf(Dic("a.dic"));
  Bracket(*s.Bases[0], LinkMsg::BeginUpdate);
  Bracket(*s.Bases[0], LinkMsg::EndUpdate);
  EXPECT_EQ(InodeOf(Dic("a.dic")), before);
  // No Progress calls means that no rebuild ran.
  EXPECT_EQ(s.Bases[0]->Count(LinkMsg::Progress), 0);
  // Discarded changes do not rebuild either.
  Bracket(*s.Bases[0], LinkMsg::BeginUpdate);
  TClient::Put(*s.Bases[0], u"b", u"x");
  // DiscardChanges drops the pending put, so EndUpdate has nothing to write.
  Bracket(*s.Bases[0], LinkMsg::DiscardChanges);
  Bracket(*s.Bases[0], LinkMsg::EndUpdate);
  EXPECT_EQ(InodeOf(Dic("a.dic")), before);
}

TEST_F(ServiceTest, AbortAtTheFirstProgressLeavesTheDictionary) {
  std::vector<std::u16string> titles;
  // Titles t1000 to t1299: all have four digits, so their order matches their numbers.
  for (int i = 0; i < 300; ++i) titles.push_back(u"t" + Utf8ToWide(std::to_string(1000 + i)));
  WriteDicTitles(Dic("a.dic"), titles);
  const std::string before = FileBytes(Dic("a.dic"));
  Start();
  TSession s = Open({u"a.dic"}, false);
  TProxy& base = *s.Bases[0];
  // Returning true at the first progress report stops the rebuild, as the single recorded call
  // below shows.
  base.OnProgress = [](int32_t, int32_t) { return true; };
  Bracket(base, LinkMsg::BeginUpdate);
  TClient::Put(base, u"new", u"x");
  Bracket(base, LinkMsg::EndUpdate);
  EXPECT_EQ(base.ProgressCalls.size(), 1u);
  EXPECT_EQ(base.ProgressCalls[0].second, 300);  // 1 pending + 300 entries - 1
  EXPECT_EQ(FileBytes(Dic("a.dic")), before);
  EXPECT_FALSE(std::filesystem::exists(Dic("a.tmp")));
  // The pending change went with the bracket; the next one starts afresh.
  base.OnProgress = nullptr;
  // The put outside a bracket rebuilds at once with only "other": 300 titles plus 1 makes 301, so
  // "new" was dropped with the aborted bracket.
  TClient::Put(base, u"other", u"y");
  EXPECT_EQ(TitlesOf(Dic("a.dic")).size(), 301u);
  // With the handler removed, the full rebuild reports progress more than 50 times.
  EXPECT_GT(base.ProgressCalls.size(), 50u);
}

TEST_F(ServiceTest, OnlyOneUpdateBracketAtATime) {
  WriteDicTitles(Dic("a.dic"), {u"a"});
  WriteDicTitles(Dic("b.dic"), {u"b"});
  // Names b.dic "Other", so the refusal below names the base that holds the bracket.
  TVocabCompiler::WriteDictionaryNames(Dic("b.dic"), u"Other", u"O", u"");
  Start();
  TSession one = Open({u"a.dic"}, false);
  TSession two = Open({u"b.dic"}, false);
  Bracket(*two.Bases[0], LinkMsg::BeginUpdate);
  // Session two holds the only bracket, so session one's BeginUpdate fails with code 261.
  ExpectCode([&] { Bracket(*one.Bases[0], LinkMsg::BeginUpdate); }, 261, "Base \"Other\" now busy");
  // Closing a base inside its bracket ends the bracket without a rebuild.
  TClient::Put(*two.Bases[0], u"c", u"x");
  const ino_t before = InodeOf(Dic("b.dic"));
  // The unchanged inode shows there was no rebuild. The pending "c" is dropped, as the final
  // titles confirm.
  TClient::CloseBase(*two.Set, two.Bases[0]->Peer);
  EXPECT_EQ(InodeOf(Dic("b.dic")), before);
  // The bracket was freed by the close, so session one can now open and end one.
  Bracket(*one.Bases[0], LinkMsg::BeginUpdate);
  Bracket(*one.Bases[0], LinkMsg::EndUpdate);
  auto again = TClient::OpenBase(*two.Set, u"b.dic");
  Bracket(*again, LinkMsg::BeginUpdate);
  Bracket(*again, LinkMsg::EndUpdate);
  EXPECT_THAT(TitlesOf(Dic("b.dic")), ElementsAre(u"b"));
}

TEST_F(ServiceTest, SetNameTellsEveryBaseOnTheFile) {
  WriteDicTitles(Dic("a.dic"), {u"a"});
  Start();
  TSession one = Open({u"a.dic"}, false);
  TSession two = Open({u"a.dic"}, false);
  TProxy& a = *one.Bases[0];
  TProxy& b = *two.Bases[0];
  a.Received.clear();
  b.Received.clear();
  a.Args().WriteWideString(LinkItem::DicName, u"Renamed");
  a.Call(LinkMsg::SetName);
  // Both sessions on the file are told, ParamsChanged first and then BaseReopened.
  EXPECT_THAT(a.Received, ElementsAre(LinkMsg::ParamsChanged, LinkMsg::BaseReopened));
  EXPECT_THAT(b.Received, ElementsAre(LinkMsg::ParamsChanged, LinkMsg::BaseReopened));
  EXPECT_EQ(b.DicName, u"Renamed");
  // The short name is untouched and keeps the value the fixture wrote.
  EXPECT_EQ(b.ShortName, u"Test short");
  // One rewrite for several names inside BeginParams ... EndParams.
  b.Received.clear();
  Bracket(a, LinkMsg::BeginParams);
  a.Args().WriteWideString(LinkItem::ShortName, u"R");
  a.Call(LinkMsg::SetShortName);
  a.Args().WriteWideString(LinkItem::Description, u"About it");
  a.Call(LinkMsg::SetDescription);
  // Inside BeginParams nothing reaches the other session until EndParams, which rewrites the file
  // once for both names.
  EXPECT_TRUE(b.Received.empty());
  Bracket(a, LinkMsg::EndParams);
  EXPECT_THAT(b.Received, ElementsAre(LinkMsg::ParamsChanged, LinkMsg::BaseReopened));
  EXPECT_EQ(b.ShortName, u"R");
  EXPECT_EQ(b.Description, u"About it");
}

TEST_F(ServiceTest, OtherClientsFollowARebuild) {
  WriteDicTitles(Dic("a.dic"), {u"a", u"c"});
  Start();
  TSession one = Open({u"a.dic"});
  TSession two = Open({u"a.dic"});
  ASSERT_TRUE(TClient::Move(*two.Cursor, LinkMsg::Last));
  // Position 2 is "c", the last of the two titles.
  EXPECT_EQ(two.Cursor->Position, 2);
  // Taken before the put so that the check after the put counts only the rebuild that it causes.
  const int changes = two.Bases[0]->Count(LinkMsg::DoChange);
  TClient::Put(*one.Bases[0], u"b", u"x");
  EXPECT_EQ(two.Cursor->Title, u"c");
  // "b" sorts before "c", so two's cursor stays on "c" while its position moves from 2 to 3.
  EXPECT_EQ(two.Cursor->Position, 3);
  EXPECT_EQ(two.Bases[0]->EntryCount, 3);
  EXPECT_EQ(two.Bases[0]->Count(LinkMsg::DoChange), changes + 1);
  ASSERT_TRUE(TClient::Move(*two.Cursor, LinkMsg::Prior));
  EXPECT_EQ(two.Cursor->Title, u"b");
  EXPECT_EQ(TClient::Body(*two.Cursor, two.Bases[0]->Peer), u"x");
}

}  // namespace
}  // namespace svctest
