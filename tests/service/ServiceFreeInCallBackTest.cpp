// Bases closed by their client while they call it: from inside the progress
// reports of their own rebuild and from inside the change notice that another
// client's rebuild sends them. The close answers success, the rebuild stands,
// and the base goes (with its hold on the file) once its call is over.
#include "tests/service/ServiceFixture.h"

namespace svctest {
namespace {

using ::testing::ElementsAre;

// A call on a window whose object is gone answers nothing.
void ExpectNoAnswer(TProxy& proxy, UINT number) {
  proxy.Args();
  try {
    proxy.Call(number);
    ADD_FAILURE() << "a closed object answered";
  } catch (const ELocal& e) {
    EXPECT_EQ(e.HelpContext, kErrEmptyReadBuffer) << e.what();
  }
}

TEST_F(ServiceTest, ABaseClosedFromInsideItsRebuildsProgressFinishesTheRebuildThenGoes) {
  std::vector<std::u16string> titles;
  for (int i = 0; i < 300; ++i) titles.push_back(u"t" + Utf8ToWide(std::to_string(1000 + i)));
  WriteDicTitles(Dic("a.dic"), titles);
  Start();
  TSession s = Open({u"a.dic"});
  TProxy& base = *s.Bases[0];
  const HWND window = base.Peer;
  std::string error;
  int reports_after_close = 0;
  bool closed = false;
  base.OnProgress = [&](int32_t, int32_t) {
    if (closed) {
      ++reports_after_close;
      return false;
    }
    closed = true;
    try {
      TClient::CloseBase(*s.Set, window);
    } catch (const std::exception& e) {
      error = e.what();
    }
    return false;
  };
  TClient::Put(base, u"new", u"x");
  ASSERT_TRUE(closed);
  EXPECT_EQ(error, "");
  EXPECT_EQ(reports_after_close, 0);  // the base calls its client no more
  // The rebuild that the put asked for stands.
  EXPECT_EQ(TitlesOf(Dic("a.dic")).size(), 301u);
  // The handle is dead; the set and its cursor go on without the base.
  ExpectNoAnswer(base, LinkMsg::GetName);
  ExpectCode([&] { TClient::CloseBase(*s.Set, window); }, 183);
  EXPECT_FALSE(TClient::Move(*s.Cursor, LinkMsg::First));
  // The base is gone with its reader: nothing holds the file open.
  TClient::DeleteBase(*s.Set, u"a.dic");
  EXPECT_TRUE(TClient::GetFileList(*s.Set).empty());
}

TEST_F(ServiceTest, ABaseClosedFromInsideAChangeNoticeGoesAfterIt) {
  Start();
  auto keeper = NewClient();  // the service stays between the cases
  const struct {
    const char* what;
    std::u16string file;
    bool whole_set;
  } cases[] = {
      {"the base is closed", u"a.dic", false},
      {"its base set is freed", u"b.dic", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Dic(WideToUtf8(c.file));
    WriteDicTitles(path, {u"a"});
    TSession one = Open({c.file}, false);
    TSession two = Open({c.file});
    TProxy& told = *two.Bases[0];
    std::string error;
    bool done = false;
    told.OnState = [&] {
      if (done) return;
      done = true;
      try {
        if (c.whole_set)
          two.Client->FreeBaseSet(*two.Set);
        else
          TClient::CloseBase(*two.Set, told.Peer);
      } catch (const std::exception& e) {
        error = e.what();
      }
    };
    TClient::Put(*one.Bases[0], u"b", u"x");
    ASSERT_TRUE(done);
    EXPECT_EQ(error, "");
    EXPECT_THAT(TitlesOf(path), ElementsAre(u"a", u"b"));
    ExpectNoAnswer(told, LinkMsg::GetName);
    if (c.whole_set) {
      ExpectCode([&] { two.Client->FreeBaseSet(*two.Set); }, 141);
    } else {
      EXPECT_FALSE(TClient::Move(*two.Cursor, LinkMsg::First));
      TClient::FreeCursor(*two.Set, two.Cursor->Peer);
      two.Client->FreeBaseSet(*two.Set);
    }
    // The other client is served on, and once it closes its base nothing
    // holds the file open.
    TClient::Put(*one.Bases[0], u"c", u"y");
    EXPECT_EQ(one.Bases[0]->EntryCount, 3);
    TClient::CloseBase(*one.Set, one.Bases[0]->Peer);
    TClient::DeleteBase(*one.Set, c.file);
    one.Client->FreeBaseSet(*one.Set);
  }
}

}  // namespace
}  // namespace svctest
