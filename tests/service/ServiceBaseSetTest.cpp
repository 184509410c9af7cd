// Base sets: the folder's file list, opening and closing bases, shared
// readers, creating and deleting dictionary files, and the refusal of names
// that leave the dictionary folder.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/service/ServiceFixture.h"

namespace svctest {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Only regular files ending in .dic are listed, hidden ones included; a folder with that ending
// and a file with another ending are left out.
TEST_F(ServiceTest, FileListNamesTheDicFilesAndNoFolders) {
  Start();
  auto client = NewClient();
  auto set = client->NewBaseSet();
  // The list is read before any file is written, so an empty dictionary folder gives an empty
  // list.
  EXPECT_TRUE(TClient::GetFileList(*set).empty());
  WriteDicTitles(Dic("b.dic"), {u"x"});
  WriteDicTitles(Dic(".hidden.dic"), {u"y"});
  std::filesystem::create_directory(Dic("folder.dic"));
  std::ofstream(Dic("note.txt")) << "not a dictionary";
  EXPECT_THAT(TClient::GetFileList(*set), UnorderedElementsAre(u"b.dic", u".hidden.dic"));
}

TEST_F(ServiceTest, OpenBaseAndTheSetsErrors) {
  WriteDicTitles(Dic("a.dic"), {u"a", u"b"});
  Start();
  auto client = NewClient();
  auto set = client->NewBaseSet();
  // Code 185's text names the full path under the Dic folder of the data directory.
  ExpectCode([&] { TClient::OpenBase(*set, u"missing.dic"); }, 185,
             "Base \"" + data_.Dir() + "/Dic/missing.dic\" not exists");
  auto base = TClient::OpenBase(*set, u"a.dic");
  EXPECT_EQ(base->DicName, u"Test");  // pushed while connecting
  EXPECT_EQ(base->EntryCount, 2);
  EXPECT_THAT(set->Handles, ElementsAre(base->Peer));
  // The open notifies the set: DoChange is the last message it received.
  EXPECT_EQ(set->Received.back(), LinkMsg::DoChange);
  ExpectCode([&] { TClient::OpenBase(*set, u"a.dic"); }, 181, "Base already opened");
  // The name is matched without regard to case, so "A.DIC" counts as the base already open.
  ExpectCode([&] { TClient::OpenBase(*set, u"A.DIC"); }, 181, "Base already opened");
  ExpectCode([&] { TClient::CloseBase(*set, 77777); }, 183, "Unknown base \"77777\"");
  ExpectCode([&] { TClient::FreeCursor(*set, 77777); }, 182, "Unknown Cursor");
  // The service never handed out 77777, so a set proxy carrying it is refused with 141.
  TProxy other(TProxy::TKind::BaseSet);
  other.Peer = 77777;
  ExpectCode([&] { client->FreeBaseSet(other); }, 141, "Unknown BaseSet");
  TClient::CloseBase(*set, base->Peer);
  EXPECT_TRUE(set->Handles.empty());
}

TEST_F(ServiceTest, RefusesFileNamesOutsideTheDictionaryFolder) {
  WriteDicTitles(data_.Dir() + "/outside.dic", {u"a"});
  Start();
  auto client = NewClient();
  auto set = client->NewBaseSet();
  const std::u16string names[] = {
      u"../outside.dic", u"sub/x.dic", u"..", u"", u"/etc/passwd", std::u16string(u"a\0b.dic", 7)};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(WideToUtf8(name));
    ExpectCode([&] { TClient::OpenBase(*set, name); }, 186, "Invalid base file name");
    ExpectCode([&] { TClient::CreateBase(*set, name); }, 186, "Invalid base file name");
    ExpectCode([&] { TClient::DeleteBase(*set, name); }, 186, "Invalid base file name");
  }
  // Each refused delete left the file outside the folder in place, and no refused create wrote
  // into the data directory.
  EXPECT_TRUE(std::filesystem::exists(data_.Dir() + "/outside.dic"));
  EXPECT_FALSE(std::filesystem::exists(data_.Dir() + "/x.dic"));
}

TEST_F(ServiceTest, TwoClientsShareOneReaderOfAFile) {
  WriteDicTitles(Dic("a.dic"), {u"a", u"b"});
  Start();
  TSession one = Open({u"a.dic"}, false);
  TSession two = Open({u"a.dic"}, false);
  TProxy& a = *one.Bases[0];
  TProxy& b = *two.Bases[0];
  // Each client's base gets its own window even though both share one reader of the file.
  EXPECT_NE(a.Peer, b.Peer);
  // The reader arbitrates the update brackets of every base on the file.
  a.Args();
  a.Call(LinkMsg::BeginUpdate);
  b.Args();
  // While a holds its bracket, b's bracket on the same file is refused with 261.
  ExpectCode([&] { b.Call(LinkMsg::BeginUpdate); }, 261, "Base \"Test\" now busy");
  a.Args();
  a.Call(LinkMsg::EndUpdate);
  b.Args();
  b.Call(LinkMsg::BeginUpdate);
  b.Args();
  b.Call(LinkMsg::EndUpdate);
  b.Args();
  // With no bracket open, a second EndUpdate fails with 262.
  ExpectCode([&] { b.Call(LinkMsg::EndUpdate); }, 262, "End update on \"Test\" failed");

  // While any base is open on the file, delete and create are refused with 184; closing one of the
  // two bases is still not enough.
  ExpectCode([&] { TClient::DeleteBase(*one.Set, u"a.dic"); }, 184, "Base \"a.dic\" now in use");
  ExpectCode([&] { TClient::CreateBase(*one.Set, u"a.dic"); }, 184, "Base \"a.dic\" now in use");
  TClient::CloseBase(*one.Set, a.Peer);
  ExpectCode([&] { TClient::DeleteBase(*one.Set, u"a.dic"); }, 184);
  TClient::CloseBase(*two.Set, b.Peer);
  TClient::DeleteBase(*one.Set, u"a.dic");
  EXPECT_FALSE(std::filesystem::exists(Dic("a.dic")));
}

TEST_F(ServiceTest, CreateBaseWritesAnEmptyDictionary) {
  Start();
  TSession s = Open({}, true);
  TClient::CreateBase(*s.Set, u"new.dic", 1049, 1033, true, true);
  auto base = TClient::OpenBase(*s.Set, u"new.dic");
  EXPECT_EQ(base->EntryCount, 0);
  base->Args();
  // The first number given at creation comes back as the title locale.
  EXPECT_EQ(base->CallInt(LinkMsg::GetTitleLocale, LinkItem::TitleLocale), 1049);
  // A cursor over an empty dictionary has no title.
  EXPECT_FALSE(TClient::Move(*s.Cursor, LinkMsg::First));
  EXPECT_EQ(s.Cursor->Title, u"");
  // With no title the cursor reports position -1.
  EXPECT_EQ(s.Cursor->Position, -1);
}

// The merged titles are a..f; a position counts entries up to the current one, so after closing y
// (which held b), c moves from 3 to 2 and the walk ends at f on 4.
TEST_F(ServiceTest, ClosingTheMiddleOfThreeBasesKeepsTheOthersPositions) {
  WriteDicTitles(Dic("x.dic"), {u"a", u"d"});
  WriteDicTitles(Dic("y.dic"), {u"b", u"e"});
  WriteDicTitles(Dic("z.dic"), {u"c", u"f"});
  Start();
  TSession s = Open({u"x.dic", u"y.dic", u"z.dic"});
  TProxy& cursor = *s.Cursor;
  EXPECT_EQ(cursor.Title, u"a");
  ASSERT_TRUE(TClient::Move(cursor, LinkMsg::Next));
  ASSERT_TRUE(TClient::Move(cursor, LinkMsg::Next));
  EXPECT_EQ(cursor.Title, u"c");
  EXPECT_EQ(cursor.Position, 3);
  TClient::CloseBase(*s.Set, s.Bases[1]->Peer);
  EXPECT_EQ(s.Set->Handles.size(), 2u);
  EXPECT_EQ(cursor.Title, u"c");
  EXPECT_EQ(cursor.Position, 2);
  // c is only in z, so the cursor now lists just z's base.
  EXPECT_THAT(cursor.Handles, ElementsAre(s.Bases[2]->Peer));
  std::vector<std::u16string> rest;
  while (TClient::Move(cursor, LinkMsg::Next)) rest.push_back(cursor.Title);
  EXPECT_THAT(rest, ElementsAre(u"d", u"f"));
  EXPECT_EQ(cursor.Position, 4);
  EXPECT_TRUE(cursor.AtEnd);
}

TEST_F(ServiceTest, FreeingASetWithCursorsAndBasesLogsAndFreesThem) {
  WriteDicTitles(Dic("a.dic"), {u"a"});
  Start();
  TSession s = Open({u"a.dic"});
  s.Client->FreeBaseSet(*s.Set);
  std::ifstream in(data_.Dir() + "/Errors.log", std::ios::binary);
  // The whole log is read, so both lines are found wherever they sit.
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(log, ::testing::HasSubstr(" - CustomBaseSet.Destroy: CursorList.Count<>0\r\n"));
  EXPECT_THAT(log, ::testing::HasSubstr(" - CustomBaseSet.Destroy: BaseList.Count<>0\r\n"));
  // The cursor went with its set: its window is gone.
  try {
    TClient::Move(*s.Cursor, LinkMsg::Next);
    ADD_FAILURE() << "the cursor still answers";
  } catch (const ELocal& e) {
    // The failure is the client's local error with help context 4, not a service code.
    EXPECT_EQ(e.HelpContext, 4);
  }
  // And the file is free again.
  TSession other = Open({}, false);
  // The delete succeeds only because freeing the set also closed its base on the file.
  TClient::DeleteBase(*other.Set, u"a.dic");
}

TEST_F(ServiceTest, ADamagedDictionaryIsRefusedWithTheReadersMessage) {
  // 9000 bytes of 'x' are no dictionary: the reader's failure comes back as code 1, and no base is
  // added to the set.
  std::ofstream(Dic("bad.dic"), std::ios::binary) << std::string(9000, 'x');
  Start();
  TSession s = Open({}, false);
  ExpectCode([&] { TClient::OpenBase(*s.Set, u"bad.dic"); }, 1, "CustomBaseMan.NewBase: ");
  EXPECT_TRUE(s.Set->Handles.empty());
}

TEST_F(ServiceTest, ANewCursorStandsOnTheFirstTitle) {
  WriteDicTitles(Dic("x.dic"), {u"m", u"n"});
  WriteDicTitles(Dic("y.dic"), {u"m", u"z"});
  Start();
  TSession s = Open({u"x.dic", u"y.dic"});
  EXPECT_EQ(s.Cursor->Title, u"m");
  // m is in both bases, so it counts twice toward the position.
  EXPECT_EQ(s.Cursor->Position, 2);  // both bases share the first title
  EXPECT_EQ(s.Cursor->Handles.size(), 2u);
}

}  // namespace
}  // namespace svctest
