// Which file a dictionary name stands for: names are compared exactly, two
// spellings of one file share its reader, and a file named just ".dic" is a
// dictionary like any other.
#include <filesystem>

#include "tests/service/ServiceFixture.h"

namespace svctest {
namespace {

using ::testing::ElementsAre;

TEST_F(ServiceTest, TwoSpellingsOfOneFileShareOneReader) {
  WriteDicTitles(Dic("inside.dic"), {u"a", u"c"});
  std::filesystem::create_symlink("inside.dic", Dic("alias.dic"));
  Start();
  TSession one = Open({u"inside.dic"});
  TSession two = Open({u"alias.dic"});
  ASSERT_TRUE(TClient::Move(*two.Cursor, LinkMsg::Last));
  EXPECT_EQ(two.Cursor->Position, 2);
  // The client on the other spelling follows the rebuild: a reader of its
  // own would still map the file that the rebuild replaced.
  TClient::Put(*one.Bases[0], u"b", u"x");
  EXPECT_EQ(two.Bases[0]->EntryCount, 3);
  EXPECT_EQ(two.Cursor->Title, u"c");
  EXPECT_EQ(two.Cursor->Position, 3);
  ASSERT_TRUE(TClient::Move(*two.Cursor, LinkMsg::Prior));
  EXPECT_EQ(two.Cursor->Title, u"b");
  EXPECT_EQ(TClient::Body(*two.Cursor, two.Bases[0]->Peer), u"x");
  // One set holds the file once, by whichever spelling.
  ExpectCode([&] { TClient::OpenBase(*one.Set, u"alias.dic"); }, 181, "Base already opened");
}

TEST_F(ServiceTest, NamesThatDifferInCaseAreTwoDictionaries) {
  WriteDicTitles(Dic("Words.dic"), {u"upper"});
  WriteDicTitles(Dic("words.dic"), {u"lower"});
  Start();
  TSession one = Open({u"Words.dic"});
  TSession two = Open({u"words.dic"});
  EXPECT_EQ(one.Cursor->Title, u"upper");
  EXPECT_EQ(two.Cursor->Title, u"lower");
}

TEST_F(ServiceTest, AFileNamedJustDotDicIsListed) {
  Start();
  TSession s = Open({}, false);
  TClient::CreateBase(*s.Set, u".dic");
  EXPECT_THAT(TClient::GetFileList(*s.Set), ElementsAre(u".dic"));
  auto base = TClient::OpenBase(*s.Set, u".dic");
  EXPECT_EQ(base->EntryCount, 0);
  TClient::CloseBase(*s.Set, base->Peer);
}

}  // namespace
}  // namespace svctest
