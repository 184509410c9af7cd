// One damaged dictionary among healthy ones: the call that opens it answers
// the reader's reason, and neither the set nor its cursors keep anything of
// it, so the other dictionaries go on working.
#include <cstring>
#include <fstream>
#include <sstream>

#include "dictionary/DicTable.h"
#include "tests/service/ServiceFixture.h"

namespace svctest {
namespace {

using ::testing::ElementsAre;

TDicHeader HeaderOf(const std::string& path) {
  TDicTable table;
  table.FileName = path;
  table.Open();
  return table.Header();
}

// Writes a 16-bit value into the file at `offset`.
void PatchU16(const std::string& path, uint32_t offset, uint16_t value) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(reinterpret_cast<const char*>(&value), 2);
}

TEST_F(ServiceTest, ADamagedNamesPageIsRefusedByOpenBaseWithTheReadersReason) {
  WriteDicTitles(Dic("a.dic"), {u"apple"});
  WriteDicTitles(Dic("bad.dic"), {u"banana"});
  WriteDicTitles(Dic("z.dic"), {u"zebra"});
  PatchU16(Dic("bad.dic"), HeaderOf(Dic("bad.dic")).NamesPage, 1);  // one name of three
  Start();
  TSession s = Open({}, false);
  auto a = TClient::OpenBase(*s.Set, u"a.dic");
  ExpectCode([&] { TClient::OpenBase(*s.Set, u"bad.dic"); }, 1,
             "CustomBaseMan.NewBase: Dictionary " + Dic("bad.dic") +
                 " is damaged: a page holds fewer items than its index says");
  auto z = TClient::OpenBase(*s.Set, u"z.dic");
  EXPECT_EQ(z->DicName, u"Test");
  EXPECT_THAT(s.Set->Handles, ElementsAre(a->Peer, z->Peer));
  auto cursor = TClient::NewCursor(*s.Set);
  EXPECT_EQ(cursor->Title, u"apple");
  ASSERT_TRUE(TClient::Move(*cursor, LinkMsg::Next));
  EXPECT_EQ(cursor->Title, u"zebra");
  TClient::FreeCursor(*s.Set, cursor->Peer);
  TClient::CloseBase(*s.Set, a->Peer);
  TClient::CloseBase(*s.Set, z->Peer);
}

TEST_F(ServiceTest, AFileTheCursorsCannotReadIsClosedAgainWithTheReadersReason) {
  WriteDicTitles(Dic("a.dic"), {u"a", u"c"});
  WriteDicTitles(Dic("bad.dic"), {u"b"});
  PatchU16(Dic("bad.dic"), HeaderOf(Dic("bad.dic")).LeafStart, 0xFFFF);  // its only leaf page
  Start();
  TSession s = Open({u"a.dic"});
  // The names are whole, so the file opens; the cursor's seek over the new
  // set meets the damage.
  ExpectCode([&] { TClient::OpenBase(*s.Set, u"bad.dic"); }, 1,
             "Dictionary " + Dic("bad.dic") + " is damaged: an item directory runs past its page");
  EXPECT_THAT(s.Set->Handles, ElementsAre(s.Bases[0]->Peer));
  ASSERT_TRUE(TClient::Move(*s.Cursor, LinkMsg::First));
  EXPECT_EQ(s.Cursor->Title, u"a");
  EXPECT_EQ(s.Cursor->Handles, std::vector<HWND>{s.Bases[0]->Peer});
  ASSERT_TRUE(TClient::Move(*s.Cursor, LinkMsg::Next));
  EXPECT_EQ(s.Cursor->Title, u"c");
  // No reader holds the file any more.
  TClient::DeleteBase(*s.Set, u"bad.dic");
  TClient::FreeCursor(*s.Set, s.Cursor->Peer);
  TClient::CloseBase(*s.Set, s.Bases[0]->Peer);
}

}  // namespace
}  // namespace svctest
