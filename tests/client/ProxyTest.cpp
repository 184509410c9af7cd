// The client proxies against the real Dicorum: opening and closing bases
// through the service's nested state pushes, the merged alphabet of a set,
// cursors, and the rebuild's progress calls.
#include <cstring>
#include <memory>

#include "client/BaseClientUnit.h"
#include "gtest/gtest.h"
#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

class ClientProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = std::make_unique<TBaseClient>();
    client_->ConnectService(BinDir() + "/client_cross_test");
    set_ = client_->VocabMan->NewBaseSet();
  }
  void TearDown() override {
    for (TVocabCursor* cursor : cursors_) set_->FreeCursor(cursor);
    while (set_->Bases.Count() > 0) set_->CloseBase(set_->Bases[set_->Bases.Count() - 1]);
    client_->VocabMan->FreeBaseSet(set_);
    client_->DisconnectService();
    client_.reset();
    EXPECT_TRUE(WaitServiceGone());
  }

  // A dictionary with the given titles (English both sides), built through
  // a set of its own.
  void makeDictionary(const std::u16string& name, const std::vector<std::u16string>& titles) {
    TVocabBaseSet* set = client_->VocabMan->NewBaseSet();
    set->CreateBase(name, 1033, 1033, false, false);
    TVocabBase* base = set->OpenBase(name);
    base->BeginUpdate();
    for (const std::u16string& title : titles) base->InsertEntry(title, u"body of " + title);
    base->EndUpdate();
    set->CloseBase(base);
    client_->VocabMan->FreeBaseSet(set);
  }

  TVocabCursor* newCursor() {
    cursors_.push_back(set_->NewCursor());
    return cursors_.back();
  }

  TIsolatedEnv env_;
  std::unique_ptr<TBaseClient> client_;
  TVocabBaseSet* set_ = nullptr;
  std::vector<TVocabCursor*> cursors_;
};

TEST_F(ClientProxyTest, OpenBaseReturnsTheProxyOfTheNestedPushWithItsParameters) {
  makeDictionary(u"a.dic", {u"a", u"b", u"d"});
  TVocabBase* base = set_->OpenBase(u"a.dic");
  ASSERT_EQ(set_->Bases.Count(), 1);
  EXPECT_EQ(set_->Bases[0], base);
  EXPECT_EQ(base->TitleLocale, 1033);
  EXPECT_EQ(base->BodyLocale, 1033);
  EXPECT_GT(base->Version, 0);
  EXPECT_EQ(base->Count, 3);
  EXPECT_EQ(base->FirstLetters, u"abd");
  EXPECT_EQ(base->GetFileName(), "a.dic");
}

TEST_F(ClientProxyTest, CloseBaseFreesTheProxy) {
  makeDictionary(u"a.dic", {u"a"});
  TVocabBase* base = set_->OpenBase(u"a.dic");
  // A list of our own holding the proxy sees it leave when it is destroyed.
  TNotifyList watch;
  watch.Add(base);
  set_->CloseBase(base);
  EXPECT_EQ(set_->Bases.Count(), 0);
  EXPECT_EQ(watch.Count(), 0);
}

TEST_F(ClientProxyTest, OpeningAMissingOrSecondBaseRaisesTheServiceError) {
  makeDictionary(u"a.dic", {u"a"});
  set_->OpenBase(u"a.dic");
  try {
    set_->OpenBase(u"A.DIC");
    FAIL();
  } catch (const ERemote& e) {
    EXPECT_EQ(e.HelpContext, 181);
  }
  try {
    set_->OpenBase(u"none.dic");
    FAIL();
  } catch (const ERemote& e) {
    EXPECT_EQ(e.HelpContext, 185);
  }
  EXPECT_EQ(set_->Bases.Count(), 1);
}

TEST_F(ClientProxyTest, BaseWhoseNamesCannotBeReadRaisesTheServicesReasonAndGoes) {
  makeDictionary(u"a.dic", {u"a"});
  makeDictionary(u"b.dic", {u"b"});
  // b.dic's names page claims one item where it holds three: the file opens
  // in the service, but the parameters it pushes cannot be read.
  const std::string file = env_.DicFolder() + "/b.dic";
  std::string bytes = ReadFile(file);
  uint32_t namesPage = 0;
  std::memcpy(&namesPage, bytes.data() + 72, 4);
  ASSERT_LT(namesPage, bytes.size());
  bytes[namesPage] = 1;
  bytes[namesPage + 1] = 0;
  WriteFile(file, bytes);

  try {
    set_->OpenBase(u"b.dic");
    FAIL() << "a damaged dictionary opened";
  } catch (const ERemote& e) {
    EXPECT_NE(e.Message().find("b.dic is damaged: a page holds fewer items than its index says"),
              std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(set_->Bases.Count(), 0);
  // Nothing of b.dic lingers in the set: the next base opens and is the
  // set's only one, for the set and for its cursors.
  TVocabBase* a = set_->OpenBase(u"a.dic");
  ASSERT_EQ(set_->Bases.Count(), 1);
  EXPECT_EQ(set_->Bases[0], a);
  TVocabCursor* cursor = newCursor();
  EXPECT_EQ(cursor->Title, u"a");
  EXPECT_EQ(cursor->Position, 1);
}

TEST_F(ClientProxyTest, LettersMergeOverTheSetsBases) {
  makeDictionary(u"a.dic", {u"a", u"b", u"d"});
  makeDictionary(u"b.dic", {u"b", u"c", u"e"});
  set_->OpenBase(u"a.dic");
  TVocabBase* second = set_->OpenBase(u"b.dic");
  EXPECT_EQ(set_->Letters, u"abcde");
  EXPECT_EQ(set_->LetterIndex(u""), 0);
  EXPECT_EQ(set_->LetterIndex(u"Cat"), 2);
  EXPECT_EQ(set_->LetterIndex(u"zoo"), -1);
  EXPECT_EQ(set_->Letter(4), u'e');
  try {
    set_->Letter(set_->LetterCount());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "First char error");
  }
  set_->CloseBase(second);
  EXPECT_EQ(set_->Letters, u"abd");
}

TEST_F(ClientProxyTest, CursorSeeksAcrossBasesAndReadsBodies) {
  makeDictionary(u"a.dic", {u"a", u"c"});
  makeDictionary(u"b.dic", {u"b", u"c"});
  set_->OpenBase(u"a.dic");
  set_->OpenBase(u"b.dic");
  TVocabCursor* cursor = newCursor();
  EXPECT_EQ(cursor->Title, u"a");
  EXPECT_EQ(cursor->Position, 1);
  EXPECT_TRUE(cursor->Seek(u"c"));
  EXPECT_EQ(cursor->Title, u"c");
  EXPECT_EQ(cursor->Position, 4);
  ASSERT_EQ(cursor->Bases.Count(), 2);
  EXPECT_EQ(cursor->GetBody(0), u"body of c");
  EXPECT_EQ(cursor->GetBody(1), u"body of c");
  EXPECT_FALSE(cursor->Next());
  EXPECT_EQ(cursor->Title, u"c");

  TVocabCursor* other = newCursor();
  EXPECT_EQ(other->Title, u"a");
  other->Assign(cursor);
  EXPECT_EQ(other->Title, u"c");
  EXPECT_EQ(other->Position, cursor->Position);
  EXPECT_TRUE(other->Prior());
  EXPECT_EQ(other->Title, u"b");
  ASSERT_EQ(other->Bases.Count(), 1);
  EXPECT_EQ(other->Bases[0]->GetFileName(), "b.dic");
}

TEST_F(ClientProxyTest, PutEntriesSpansCallsAndStopsAtTheRefusedEntry) {
  makeDictionary(u"a.dic", {u"a"});
  TVocabBase* base = set_->OpenBase(u"a.dic");
  // Bodies of 20 KiB: a dozen entries to a call, so the refused entry (a
  // blank title) is in the third call.
  std::vector<TEntryPut> entries;
  for (int i = 0; i < 40; ++i) {
    const std::u16string title = i == 30 ? u"  " : Utf8ToWide(Format("w%02d", i));
    entries.push_back({title, std::u16string(10 * 1024, u'x')});
  }
  base->BeginUpdate();
  const TPutResult result = base->PutEntries(entries);
  EXPECT_EQ(result.Taken, 30u);
  EXPECT_TRUE(result.Refused);
  EXPECT_EQ(result.Message, "An entry needs a title");
  EXPECT_THROW(result.RaiseRefusal(), ERemote);
  // The caller goes on after the refused entry; an empty body deletes.
  const TPutResult rest = base->PutEntries(entries, 31);
  EXPECT_EQ(rest.Taken, 9u);
  EXPECT_FALSE(rest.Refused);
  EXPECT_NO_THROW(rest.RaiseRefusal());
  EXPECT_EQ(base->PutEntries({{u"a", u""}}).Taken, 1u);
  base->EndUpdate();
  EXPECT_EQ(base->Count, 39);

  // The batch read walks the titles as Next does, its bodies with them.
  TVocabCursor* cursor = newCursor();
  TVocabCursor* stepper = newCursor();
  std::vector<std::u16string> stepped;
  do {
    stepped.push_back(stepper->Title);
  } while (stepper->Next());
  std::vector<std::u16string> read;
  TCursorBatch batch = cursor->ReadEntries(7, true);
  for (;;) {
    EXPECT_LE(batch.Entries.size(), 7u);
    for (const TCursorEntry& entry : batch.Entries) {
      read.push_back(entry.Title);
      ASSERT_EQ(entry.Bases.size(), 1u);
      EXPECT_EQ(entry.Bases[0], base);
      EXPECT_EQ(entry.Bodies[0], std::u16string(10 * 1024, u'x'));
    }
    // The cursor stands on the last entry read.
    if (!batch.Entries.empty()) {
      EXPECT_EQ(cursor->Title, batch.Entries.back().Title);
      EXPECT_EQ(cursor->Position, batch.Entries.back().Position);
    }
    if (batch.AtEnd) break;
    batch = cursor->ReadNext(7, true);
  }
  EXPECT_EQ(read, stepped);
  EXPECT_TRUE(cursor->AtEnd);
}

// The checks of a put, asked of the service before any put: nothing is
// stored, no bracket is needed, and a bracket that another client holds does
// not stop them.
TEST_F(ClientProxyTest, CheckEntryTellsWhatAPutWouldRefuseAndStoresNothing) {
  makeDictionary(u"a.dic", {u"a"});
  TBaseClient other;
  other.ConnectService(BinDir() + "/client_cross_test");
  TVocabBaseSet* other_set = other.VocabMan->NewBaseSet();
  TVocabBase* holder = other_set->OpenBase(u"a.dic");
  holder->BeginUpdate();

  TVocabBase* base = set_->OpenBase(u"a.dic");
  ASSERT_TRUE(base->CanCheckEntries());
  const int32_t reopened = base->ReopenCount;
  const struct {
    const char* what;
    std::u16string title, body;
    std::string refusal;  // what the message begins with; empty: none
  } cases[] = {
      {"a good entry", u"new", u"a body", ""},
      {"a good deletion", u"a", u"", ""},
      {"an overlong title", std::u16string(8000, u'x'), u"a body", "Title \"xxx"},
      {"a body character outside the code page", u"smile", u"a \U0001F600", "Entry \"smile\": "},
      {"a blank title", u" \t ", u"a body", "An entry needs a title"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string refusal = base->CheckEntry(c.title, c.body);
    EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << refusal;
    EXPECT_EQ(refusal.empty(), c.refusal.empty()) << refusal;
  }
  // A batch names the first entry that a put would refuse, as PutEntries does.
  const TPutResult batch =
      base->CheckEntries({{u"b", u"x"}, {u"c", u"y"}, {u"", u"z"}, {u"d", u""}});
  EXPECT_EQ(batch.Taken, 2u);
  EXPECT_TRUE(batch.Refused);
  EXPECT_EQ(batch.Message, "An entry needs a title");
  EXPECT_EQ(base->CheckEntries({{u"b", u"x"}, {u"c", u"y"}}).Taken, 2u);
  // The other client's bracket is still held, and nothing was stored.
  try {
    base->InsertEntry(u"new", u"a body");
    ADD_FAILURE() << "a put passed beside another client's bracket";
  } catch (const ERemote& e) {
    EXPECT_EQ(e.HelpContext, 261) << e.what();
  }
  holder->EndUpdate();
  EXPECT_EQ(base->Count, 1);
  EXPECT_EQ(base->ReopenCount, reopened);
  TVocabCursor* cursor = newCursor();
  EXPECT_EQ(cursor->Title, u"a");
  EXPECT_FALSE(cursor->Next());
  other_set->CloseBase(holder);
  other.VocabMan->FreeBaseSet(other_set);
  other.DisconnectService();
}

// A session of an older protocol version has no check: the client says so
// and refuses to call.
TEST_F(ClientProxyTest, CheckEntryOfAnOlderSessionRaisesAClearError) {
  makeDictionary(u"a.dic", {u"a"});
  TBaseClient older;
  older.LinkVersion = LinkProtocol::BatchVersion;
  older.ConnectService(BinDir() + "/client_cross_test");
  TVocabBaseSet* set = older.VocabMan->NewBaseSet();
  TVocabBase* base = set->OpenBase(u"a.dic");
  EXPECT_FALSE(base->CanCheckEntries());
  try {
    base->CheckEntry(u"new", u"a body");
    ADD_FAILURE() << "no error";
  } catch (const ELocal& e) {
    EXPECT_STREQ(e.what(),
                 "This Dicorum cannot check entries (link protocol version 3 or later is needed)");
  }
  set->CloseBase(base);
  older.VocabMan->FreeBaseSet(set);
  older.DisconnectService();
}

// Counts the rebuild's progress calls and stops at the first when asked.
struct ProgressProbe {
  int Calls = 0;
  bool Stop = false;
  void OnProgress(void*, int32_t position, int32_t total, bool& abort) {
    ++Calls;
    EXPECT_LE(position, total);
    abort = Stop;
  }
};

TEST_F(ClientProxyTest, RebuildReportsProgressAndStopsWhenAsked) {
  makeDictionary(u"a.dic", {u"a", u"b"});
  for (bool stop : {true, false}) {
    TVocabBase* base = set_->OpenBase(u"a.dic");
    ProgressProbe probe;
    probe.Stop = stop;
    base->OnProgress = MakeMethod<&ProgressProbe::OnProgress>(&probe);
    base->BeginUpdate();
    base->InsertEntry(u"c", u"x");
    base->InsertEntry(u"d", u"y");
    base->EndUpdate();
    EXPECT_GE(probe.Calls, 1);
    if (stop) {
      EXPECT_EQ(probe.Calls, 1);
    }
    set_->CloseBase(base);
    base = set_->OpenBase(u"a.dic");
    EXPECT_EQ(base->Count, stop ? 2 : 4) << "stop " << stop;
    set_->CloseBase(base);
  }
}

}  // namespace
