// The proxies against a stand-in service object in the same process: what
// they send, what they leave unsent, and how they take the service's pushes.
#include <memory>
#include <vector>

#include "client/BaseClientUnit.h"
#include "gtest/gtest.h"

namespace {

// Stands for one service object: records the remote methods it receives,
// answers Connect, and pushes state into a proxy on request.
class TFakePeer : public TLinkObject {
 public:
  TFakePeer() : TLinkObject(nullptr) {}

  void Dispatch(TMessage& message) override {
    if (IsRemoteMessage(message.Msg) && message.Msg != LinkMsg::Connect) {
      Received.push_back(message.Msg);
      if (message.Msg == LinkMsg::SetName) LastText = Transfer->ReadWideString(LinkItem::DicName);
      if (message.Msg == LinkMsg::Assign) LastHandle = Transfer->ReadInteger(LinkItem::Handle);
      if (message.Msg == LinkMsg::OpenBase) {
        LastText = Transfer->ReadWideString(LinkItem::FileName);
        // The answer replaces the request's items in this object's transfer, which the calling
        // proxy then reads.
        Transfer->ResetWrite();
        Transfer->WriteInteger(LinkItem::Handle, 777);  // a window no pushed state named
      }
      // Count comes first, then that many FileName items in order; the second name is non-ASCII,
      // so the test also checks that it reaches the client's narrow string unchanged in meaning.
      if (message.Msg == LinkMsg::GetFileList) {
        Transfer->ResetWrite();
        Transfer->WriteInteger(LinkItem::Count, 2);
        Transfer->WriteWideString(LinkItem::FileName, u"a.dic");
        Transfer->WriteWideString(LinkItem::FileName, u"слова.dic");
      }
      return;
    }
    TLinkObject::Dispatch(message);
  }

  // Sends `number` to `proxy` with the items written by `write`.
  template <class F>
  void Push(TLinkObject& proxy, UINT number, F write) {
    // Pointing Peer at the proxy makes Query deliver to it; the proxy's answer lands in this
    // object's Transfer, which a test reads after Push returns, as the Progress test does for
    // Outcome.
    Peer = proxy.Handle;
    Transfer->ResetWrite();
    write(*Transfer);
    Query(number);
  }

  // Every remote message number received other than Connect, in arrival order.
  std::vector<UINT> Received;
  std::u16string LastText;
  int32_t LastHandle = 0;
};

// SetName compares with the cached Name: the same text sends nothing, a different one sends one
// SetName carrying the new text.
TEST(ClientVocabBaseTest, SettersSendOnlyChangedTexts) {
  TFakePeer service;
  TVocabBase base(nullptr);
  base.Peer = service.Handle;
  base.Name = u"Old";
  base.SetName(u"Old");
  EXPECT_TRUE(service.Received.empty());
  base.SetName(u"New");
  ASSERT_EQ(service.Received.size(), 1u);
  EXPECT_EQ(service.LastText, u"New");
  // The cache follows the service's push, not the setter.
  EXPECT_EQ(base.Name, u"Old");
}

TEST(ClientVocabBaseTest, ParamsPushFillsTheCache) {
  TFakePeer service;
  TVocabBase base(nullptr);
  // Every item of the params push is written, so each cached field is checked against its own
  // item.
  service.Push(base, LinkMsg::ParamsChanged, [](TTransferMan& t) {
    t.WriteWideString(LinkItem::DicName, u"Name");
    t.WriteWideString(LinkItem::ShortName, u"Short");
    t.WriteWideString(LinkItem::Description, u"Text");
    t.WriteInteger(LinkItem::Version, 3);
    t.WriteInteger(LinkItem::TitleLocale, 1033);
    t.WriteInteger(LinkItem::BodyLocale, 1049);
    t.WriteWideString(LinkItem::FirstLetters, u"ab");
    t.WriteWideString(LinkItem::Alphabet, u"abc");
    t.WriteInteger(LinkItem::EntryCount, 7);
    t.WriteDouble(LinkItem::CreatedAt, 45000.5);
    t.WriteInteger(LinkItem::Protected, 0x100);  // low byte 0: false
    t.WriteInteger(LinkItem::Compressed, 1);
  });
  EXPECT_EQ(base.Name, u"Name");
  EXPECT_EQ(base.ShortName, u"Short");
  EXPECT_EQ(base.Description, u"Text");
  EXPECT_EQ(base.Version, 3);
  EXPECT_EQ(base.TitleLocale, 1033);
  EXPECT_EQ(base.BodyLocale, 1049);
  EXPECT_EQ(base.FirstLetters, u"ab");
  EXPECT_EQ(base.Alphabet, u"abc");
  EXPECT_EQ(base.Count, 7);
  EXPECT_DOUBLE_EQ(base.CreatedAt, 45000.5);
  EXPECT_FALSE(base.IsProtected);
  EXPECT_TRUE(base.IsCompressed);
}

// A progress handler that records what it was given and always asks to abort.
struct StopAt {
  int32_t Position = -1, Total = -1;
  void Handler(void* sender, int32_t position, int32_t total, bool& abort) {
    EXPECT_NE(sender, nullptr);
    Position = position;
    Total = total;
    abort = true;
  }
};

// Without a handler the proxy answers Outcome 0; with a handler that sets abort it answers 1, and
// the handler saw 5 of 10.
TEST(ClientVocabBaseTest, ProgressAnswersTheHandlersAbortAndZeroWithoutHandler) {
  TFakePeer service;
  TVocabBase base(nullptr);
  auto progress = [](TTransferMan& t) {
    t.WriteInteger(LinkItem::ProgressDone, 5);
    t.WriteInteger(LinkItem::ProgressTotal, 10);
  };
  service.Push(base, LinkMsg::Progress, progress);
  EXPECT_EQ(service.Transfer->ReadInteger(LinkItem::Outcome), 0);

  StopAt stop;
  base.OnProgress = MakeMethod<&StopAt::Handler>(&stop);
  service.Push(base, LinkMsg::Progress, progress);
  EXPECT_EQ(service.Transfer->ReadInteger(LinkItem::Outcome), 1);
  EXPECT_EQ(stop.Position, 5);
  EXPECT_EQ(stop.Total, 10);
}

// Assign compares positions: equal ones send nothing, a different one sends one Assign naming the
// other cursor's Peer, 4242.
TEST(ClientVocabCursorTest, AssignSendsNothingForTheSamePosition) {
  TFakePeer service;
  TVocabCursor a(nullptr), b(nullptr);
  a.Peer = service.Handle;
  b.Peer = 4242;
  a.Position = b.Position = 3;
  a.Assign(&b);
  EXPECT_TRUE(service.Received.empty());
  b.Position = 4;
  a.Assign(&b);
  ASSERT_EQ(service.Received.size(), 1u);
  EXPECT_EQ(service.LastHandle, 4242);
}

// A set whose bases are pushed by the stand-in service; each base's window is
// another stand-in that answers the proxy's Connect.
class ClientBaseSetStateTest : public ::testing::Test {
 protected:
  void push(const std::vector<int>& which) {
    service_.Push(set_, LinkMsg::StateChanged, [&](TTransferMan& t) {
      t.WriteInteger(LinkItem::Count, int32_t(which.size()));
      for (int i : which) t.WriteInteger(LinkItem::Handle, bases_[size_t(i)]->Handle);
    });
  }
  // The Peer of each proxy in the set, in the set's order.
  std::vector<HWND> peers() {
    std::vector<HWND> result;
    for (int i = 0; i < set_.Bases.Count(); ++i) result.push_back(set_.Bases[i]->Peer);
    return result;
  }
  TFakePeer service_;
  std::vector<std::unique_ptr<TFakePeer>> bases_ = [] {
    std::vector<std::unique_ptr<TFakePeer>> v;
    for (int i = 0; i < 3; ++i) v.push_back(std::make_unique<TFakePeer>());
    return v;
  }();
  TVocabBaseSet set_{nullptr};
};

// Growing pushes add proxies in order; dropping the middle handle frees that proxy, which the
// watch list notices, while the others keep theirs.
TEST_F(ClientBaseSetStateTest, OpenedBasesGetProxiesAndClosedOnesLoseThem) {
  push({0});
  push({0, 1});
  push({0, 1, 2});
  EXPECT_EQ(peers(), (std::vector<HWND>{bases_[0]->Handle, bases_[1]->Handle, bases_[2]->Handle}));
  TNotifyList watch;
  watch.Add(set_.Bases[1]);
  push({0, 2});  // the middle one closed
  EXPECT_EQ(peers(), (std::vector<HWND>{bases_[0]->Handle, bases_[2]->Handle}));
  EXPECT_EQ(watch.Count(), 0);  // the proxy was freed
  push({0, 2});                 // same state: nothing changes
  EXPECT_EQ(set_.Bases.Count(), 2);
  push({});
  EXPECT_EQ(set_.Bases.Count(), 0);
}

TEST_F(ClientBaseSetStateTest, CursorStateNamesTheSetsProxies) {
  push({0, 1});
  // Owned by the set, so the handles pushed to the cursor are looked up among the set's proxies.
  TVocabCursor cursor(&set_);
  service_.Push(cursor, LinkMsg::StateChanged, [&](TTransferMan& t) {
    t.WriteInteger(LinkItem::Count, 2);
    t.WriteInteger(LinkItem::Handle, bases_[1]->Handle);
    t.WriteInteger(LinkItem::Handle, 999);  // no proxy: skipped
    t.WriteInteger(LinkItem::Position, 6);
    t.WriteWideString(LinkItem::Title, u"word");
    t.WriteInteger(LinkItem::AtEnd, 1);
  });
  // Only the handle with a proxy is kept, and it is the very proxy held by the set, not a new one.
  ASSERT_EQ(cursor.Bases.Count(), 1);
  EXPECT_EQ(cursor.Bases[0], set_.Bases[1]);
  EXPECT_EQ(cursor.Position, 6);
  EXPECT_EQ(cursor.Title, u"word");
  EXPECT_TRUE(cursor.AtEnd);
}

TEST_F(ClientBaseSetStateTest, AnswersAreReadAsTheServiceWroteThem) {
  set_.Peer = service_.Handle;
  EXPECT_EQ(set_.GetFileList(), (TFilePathArray{"a.dic", "слова.dic"}));
  // OpenBase is answered with handle 777, which matches no proxy, so it throws "OpenBase error",
  // after the file name has already been sent.
  try {
    set_.OpenBase(u"a.dic");
    FAIL() << "a window without a proxy was accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "OpenBase error");
  }
  EXPECT_EQ(service_.LastText, u"a.dic");
}

struct LettersCase {
  std::vector<std::u16string> FirstLetters;
  std::u16string Letters;
};

class ClientLettersTest : public ::testing::TestWithParam<LettersCase> {};

// DoChange merges the FirstLetters of the set's bases into Letters.
TEST_P(ClientLettersTest, MergeByPrimaryWeightKeepingTheFirstMet) {
  TVocabBaseSet set(nullptr);
  std::vector<std::unique_ptr<TVocabBase>> bases;
  for (const std::u16string& letters : GetParam().FirstLetters) {
    bases.push_back(std::make_unique<TVocabBase>(&set));
    bases.back()->FirstLetters = letters;
    set.Bases.Add(bases.back().get());
  }
  set.DoChange();
  EXPECT_EQ(set.Letters, GetParam().Letters);
}

// Cases: the union sorted by weight; no bases gives empty; letters of equal weight count once; an
// empty base adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientLettersTest,
    ::testing::Values(LettersCase{{u"abd", u"bce"}, u"abcde"}, LettersCase{{}, u""},
                      LettersCase{{u"Ab", u"aBc"}, u"Abc"},  // equal weights: the first met
                      LettersCase{{u"", u"xy"}, u"xy"},
                      LettersCase{{u"ae", u"\u00e9z"}, u"aez"}));  // é weighs as e

// Empty text gives 0; "Cat" matches c at 2; é matches e at 4; a letter not in the list gives -1.
// Letter throws outside 0 to LetterCount()-1.
TEST(ClientLetterIndexTest, SearchesByPrimaryWeight) {
  TVocabBaseSet set(nullptr);
  set.Letters = u"abcde";
  EXPECT_EQ(set.LetterIndex(u""), 0);
  EXPECT_EQ(set.LetterIndex(u"Cat"), 2);
  EXPECT_EQ(set.LetterIndex(u"\u00e9t\u00e9"), 4);
  EXPECT_EQ(set.LetterIndex(u"zoo"), -1);
  EXPECT_EQ(set.Letter(0), u'a');
  EXPECT_THROW(set.Letter(-1), Exception);
  EXPECT_THROW(set.Letter(set.LetterCount()), Exception);
}

}  // namespace
