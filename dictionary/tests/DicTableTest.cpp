// The reader: round trips through the compiler, moves, searches, letter sets,
// protected files and the refusals of foreign files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dictionary/Collation.h"
#include "dictionary/DicCompiler.h"
#include "dictionary/DicTable.h"
#include "dictionary/Languages.h"
#include "dictionary/tests/DicFixture.h"
#include "platform/SysUtils.h"

namespace {

using dicfixture::TEntry;

// Each body is "body of " plus its title, so bodies differ and a mix-up between entries shows.
std::vector<TEntry> Titles(std::initializer_list<const char16_t*> titles) {
  std::vector<TEntry> entries;
  for (const char16_t* t : titles) entries.push_back({t, std::u16string(u"body of ") + t});
  return entries;
}

// Each test gets its own temporary folder and one table; since Open on an open table changes
// nothing, tests that reopen call Close first.
class DicTableTest : public ::testing::Test {
 protected:
  // Compiles the entries and opens them.
  TDicTable& Open(const std::vector<TEntry>& entries, dicfixture::TFixtureOptions options = {}) {
    // Options are title locale, body locale, protected, compressed: {1033, 1049, true, false}
    // gives title locale 1033, body locale 1049, protected, not compressed.
    dicfixture::WriteDictionary(path, entries, options);
    table.FileName = path;
    table.Open();
    return table;
  }

  // Declared before path so it is built first; path's initializer calls dir.Path.
  dicfixture::TTempDir dir;
  std::string path = dir.Path("test.dic");
  TDicTable table;
};

// Every combination of protected and compressed reads back entry for entry,
// over several leaf pages and 64 KiB chunks.
class DicRoundTripTest : public DicTableTest,
                         public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(DicRoundTripTest, EntriesReadBackInOrderAndBySearch) {
  const auto [protect, compress] = GetParam();
  // 2500 entries fill several leaf pages and several 64 KiB chunks.
  const std::vector<TEntry> entries = dicfixture::GeneratedEntries(2500, 7);
  Open(entries, {1033, 1049, protect, compress});
  ASSERT_EQ(table.Count(), 2500);
  EXPECT_EQ(table.IsProtected(), protect ? 1 : 0);
  EXPECT_EQ(table.IsCompressed(), compress ? 1 : 0);
  EXPECT_EQ(table.TitleLocale(), 1033u);
  EXPECT_EQ(table.BodyLocale(), 1049u);
  EXPECT_EQ(table.Version(), 3u);
  EXPECT_GT(table.FileSize(), 2 * 65536) << "the walk should cross chunks";
  table.First();
  // Position must equal the index at each step, so Next neither skips nor repeats an entry at page
  // boundaries.
  for (size_t i = 0; i < entries.size(); ++i) {
    ASSERT_EQ(table.Position(), int(i));
    ASSERT_EQ(table.Title(), entries[i].Title) << i;
    ASSERT_EQ(table.Body(), entries[i].Body) << i;
    table.Next();
  }
  EXPECT_TRUE(table.Eof());
  // Next past the end leaves the table on the last entry with Eof set, so the backward walk starts
  // at size-1 without a GoTo; i-- > 0 counts size-1 down to 0.
  for (size_t i = entries.size(); i-- > 0;) {
    ASSERT_EQ(table.Title(), entries[i].Title) << i;
    table.Prior();
  }
  EXPECT_TRUE(table.Bof());
  std::mt19937 random(3);
  for (int k = 0; k < 500; ++k) {
    const size_t i = random() % entries.size();
    table.GoTo(int(i));
    ASSERT_EQ(table.Title(), entries[i].Title);
    // Locate on a stored title must report an exact hit and land on that very entry.
    ASSERT_TRUE(table.Locate(entries[i].Title));
    ASSERT_EQ(table.Position(), int(i));
    ASSERT_EQ(table.Body(), entries[i].Body);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFlags, DicRoundTripTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

TEST_F(DicTableTest, ProtectedFileReadsLikeTheUnprotectedOne) {
  const std::vector<TEntry> entries = dicfixture::GeneratedEntries(1500, 11);
  const std::string plain = dir.Path("plain.dic");
  dicfixture::WriteDictionary(plain, entries);
  // Both files get the same names after compiling, so they differ only by the protected flag.
  TVocabCompiler::WriteDictionaryNames(plain, u"English-Russian", u"ER", u"A test dictionary");
  dicfixture::WriteDictionary(path, entries, {1033, 1033, true, false});
  TVocabCompiler::WriteDictionaryNames(path, u"English-Russian", u"ER", u"A test dictionary");

  const std::string a = dicfixture::ReadFileBytes(plain), b = dicfixture::ReadFileBytes(path);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(b.substr(0, 4), "QLND") << "page 0 is in the clear";
  // Pages are 8192 bytes here, so page 1 is bytes 8192 to 16383.
  EXPECT_NE(a.substr(8192, 8192), b.substr(8192, 8192)) << "page 1 is scrambled";
  TDicHeader h;
  std::memcpy(&h, b.data(), kDicHeaderSize);
  uint32_t key[32];
  // The key comes from the header, which is in the clear; scrambling page 1 again with page number
  // 1 undoes it, as scrambling twice gives the page back.
  ScrambleKeyOf(h, key);
  std::string page1 = b.substr(8192, 8192);
  ScramblePage(reinterpret_cast<uint8_t*>(page1.data()), 8192, 1, key);
  // The result matches the plain file's page 1 byte for byte, so on that page protection is only
  // the scramble.
  EXPECT_EQ(page1, a.substr(8192, 8192));

  TDicTable other;
  other.FileName = plain;
  other.Open();
  table.FileName = path;
  table.Open();
  EXPECT_EQ(table.DicName(), other.DicName());
  EXPECT_EQ(table.ShortName(), u"ER");
  EXPECT_EQ(table.Description(), other.Description());
  EXPECT_EQ(table.FirstLetters(), other.FirstLetters());
  EXPECT_EQ(table.Alphabet(), other.Alphabet());
  for (int i = 0; i < table.Count(); i += 7) {
    table.GoTo(i);
    other.GoTo(i);
    ASSERT_EQ(table.Title(), other.Title());
    ASSERT_EQ(table.Body(), other.Body());
  }
}

TEST_F(DicTableTest, BodiesAcrossChunkBoundariesAndAtTheEndReadWhole) {
  // Uncompressed ASCII bodies: stored length = characters, so the boundaries
  // can be worked out here.
  std::vector<TEntry> entries;
  // Body i holds 3001+i letters cycling a to z; the 60 bodies total 181,830 bytes, so at least one
  // must cross a 64 KiB boundary.
  for (const std::u16string& title : dicfixture::GeneratedTitles(60, 5)) {
    std::u16string body;
    for (size_t k = 0; body.size() < 3001 + entries.size(); ++k) body += char16_t(u'a' + k % 26);
    entries.push_back({title, body});
  }
  for (bool protect : {false, true}) {
    SCOPED_TRACE(protect);
    table.Close();
    Open(entries, {1033, 1033, protect, false});
    // The walk assumes bodies lie back to back from BodyStart in entry order, one byte per
    // character.
    const uint32_t body_start = table.Header().BodyStart;
    uint64_t offset = body_start;
    int crossing = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint64_t end = offset + entries[i].Body.size();
      // A body crosses when its first and last byte sit in different chunks: 3010 bytes from
      // offset 65000 end at 68009, and 65000/65536 = 0 but 68009/65536 = 1. The last crossing
      // entry is kept.
      if (offset / 65536 != (end - 1) / 65536) crossing = int(i);
      offset = end;
    }
    ASSERT_GE(crossing, 0);
    table.GoTo(crossing);
    EXPECT_EQ(table.Body(), entries[size_t(crossing)].Body);
    table.Last();
    EXPECT_EQ(table.Body(), entries.back().Body);
  }
}

TEST_F(DicTableTest, ForeignFilesAreRefusedWithTheirMessages) {
  dicfixture::WriteDictionary(path, dicfixture::GeneratedEntries(3));
  const std::string valid = dicfixture::ReadFileBytes(path);
  struct Case {
    const char* name;
    size_t offset;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"old format", 0, "DBIS", kDicOldFormatMsg},
      {"foreign signature", 0, "PK\x03\x04", kDicNotBaseMsg},
      {"version 4", 4, std::string("\x04\0\0\0", 4), kDicUnknownVersionMsg},
      {"huge version", 4, std::string("\0\0\0\x80", 4), kDicUnknownVersionMsg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = valid;
    bytes.replace(c.offset, c.bytes.size(), c.bytes);
    dicfixture::WriteFileBytes(path, bytes);
    table.FileName = path;
    try {
      table.Open();
      ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), Format(c.message, path.c_str()));
    }
    EXPECT_FALSE(table.IsOpen());
  }
  // Versions 0 to 3, differing only in that byte, all open and read alike.
  for (uint8_t version : {0, 1, 2, 3}) {
    std::string bytes = valid;
    bytes[4] = char(version);
    dicfixture::WriteFileBytes(path, bytes);
    table.Open();
    EXPECT_EQ(table.Version(), version);
    EXPECT_EQ(table.Count(), 3);
    table.Last();
    EXPECT_EQ(table.Title(), dicfixture::GeneratedTitles(3).back());
    table.Close();
  }
  table.FileName = dir.Path("missing.dic");
  // A missing file fails with EOSError, not a dictionary message.
  EXPECT_THROW(table.Open(), EOSError);
  EXPECT_FALSE(table.IsOpen());
  // Neither a folder nor a FIFO (which must not block the open) is a dictionary.
  for (const std::string& name : {std::string("folder.dic"), std::string("fifo.dic")}) {
    table.FileName = dir.Path(name);
    ASSERT_EQ(name == "fifo.dic" ? mkfifo(table.FileName.c_str(), 0600)
                                 : mkdir(table.FileName.c_str(), 0700),
              0);
    try {
      table.Open();
      ADD_FAILURE() << name << " opened";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), Format(kDicNotBaseMsg, table.FileName.c_str()));
    }
    EXPECT_FALSE(table.IsOpen());
  }
}

TEST_F(DicTableTest, OpenAndCloseTwiceChangeNothing) {
  Open(Titles({u"alpha", u"beta", u"gamma"}));
  table.GoTo(2);
  // Open on an open table keeps the position, here entry 2.
  table.Open();
  EXPECT_EQ(table.Position(), 2);
  EXPECT_EQ(table.Title(), u"gamma");
  table.Close();
  table.Close();
  EXPECT_FALSE(table.IsOpen());
  table.Open();
  EXPECT_EQ(table.Position(), 0);
  EXPECT_EQ(table.Title(), u"alpha");
}

TEST_F(DicTableTest, EmptyDictionary) {
  // No titles and no names were written, so every move is a no-op: position stays 0 with both Bof
  // and Eof set, and names and letter sets are empty.
  Open({});
  EXPECT_EQ(table.Count(), 0);
  EXPECT_TRUE(table.Bof());
  EXPECT_TRUE(table.Eof());
  table.First();
  table.Last();
  table.GoTo(3);
  table.Next();
  table.Prior();
  table.FindNearest(u"a");
  EXPECT_EQ(table.Position(), 0);
  EXPECT_TRUE(table.Bof());
  EXPECT_TRUE(table.Eof());
  EXPECT_FALSE(table.FindExact(u"a"));
  EXPECT_FALSE(table.Locate(u"a"));
  EXPECT_EQ(table.DicName(), u"");
  EXPECT_EQ(table.FirstLetters(), u"");
  EXPECT_EQ(table.Alphabet(), u"");
}

TEST_F(DicTableTest, GoToClampsAndStepsSetTheFlags) {
  Open(dicfixture::GeneratedEntries(1200));  // several leaf pages
  const int count = table.Count();
  // GoTo clamps into 0..count-1: -5 gives 0 and count+10 the last entry.
  table.GoTo(-5);
  EXPECT_EQ(table.Position(), 0);
  table.GoTo(count + 10);
  EXPECT_EQ(table.Position(), count - 1);
  EXPECT_FALSE(table.Eof());
  const std::u16string last = table.Title();
  // Eof is a flag, not a position: Next at the last entry sets it and stays, and Prior clears it
  // and steps back to count-2.
  table.Next();
  EXPECT_TRUE(table.Eof());
  EXPECT_FALSE(table.Bof());
  EXPECT_EQ(table.Position(), count - 1);
  EXPECT_EQ(table.Title(), last);
  table.Prior();
  EXPECT_FALSE(table.Eof());
  EXPECT_EQ(table.Position(), count - 2);
  table.First();
  // Likewise Prior at entry 0 sets Bof without moving, and Next clears it and goes to 1.
  table.Prior();
  EXPECT_TRUE(table.Bof());
  EXPECT_EQ(table.Position(), 0);
  table.Next();
  EXPECT_FALSE(table.Bof());
  EXPECT_EQ(table.Position(), 1);
  // Steps across leaf pages agree with GoTo.
  const std::vector<std::u16string> titles = dicfixture::GeneratedTitles(1200);
  for (int i = 0; i < count; i += 97) {
    table.GoTo(i);
    EXPECT_EQ(table.Title(), titles[size_t(i)]);
  }
}

TEST_F(DicTableTest, LocateFindsTheFloorTitle) {
  Open(Titles({u"apple", u"banana", u"cherry"}));
  // Case only breaks ties, capitals first: APPLE sorts before apple, and Banana after apple but
  // before banana, so both land on entry 0 without an exact hit.
  struct Case {
    const char16_t* text;
    int position;
    bool exact;
  } cases[] = {
      {u"aardvark", 0, false}, {u"apple", 0, true},     {u"APPLE", 0, false},
      {u"Banana", 0, false},   {u"banana", 1, true},    {u"bananas", 1, false},
      {u"cherry", 2, true},    {u"zucchini", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    table.GoTo(1);
    EXPECT_EQ(table.Locate(c.text), c.exact);
    EXPECT_EQ(table.Position(), c.position);
  }
}

// Locate compares the stored title bytes with the text's collation weights
// directly; its answers are those of CompareTitles over the titles as
// characters: the floor title, exact only when equal.
TEST_F(DicTableTest, LocateAgreesWithTitleOrderOverManyPages) {
  const std::vector<TEntry> entries = dicfixture::GeneratedEntries(3000, 11);
  Open(entries);
  std::vector<std::u16string> probes;
  for (size_t i = 0; i < entries.size(); i += 7) {
    const std::u16string& t = entries[i].Title;
    // Probes are near misses of real titles: other case, accents removed, a letter added, the last
    // letter dropped, a trailing space.
    std::u16string upper = t, lower = t, plain = t;
    for (char16_t& ch : upper)
      if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - u'a' + u'A');
    for (char16_t& ch : lower)
      if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch - u'A' + u'a');
    for (char16_t& ch : plain) ch = ch == u'é' ? u'e' : ch == u'à' ? u'a' : ch;
    probes.insert(probes.end(), {t, upper, lower, plain, t + u"a", t + u"Z", t + u"ж",
                                 t.substr(0, t.size() - 1), t + u" "});
  }
  probes.insert(probes.end(), {u"", u" ", u"a", u"ZZZZZZ", u"ж", u"\u00FF"});
  for (const std::u16string& probe : probes) {
    // The last title not greater than the probe, the first when all are.
    size_t floor = 0;
    while (floor + 1 < entries.size() && CompareTitles(entries[floor + 1].Title, probe) <= 0)
      ++floor;
    // Building a std::string from char16_t narrows each unit to char; it only labels the trace.
    SCOPED_TRACE(std::string(probe.begin(), probe.end()));
    table.GoTo(1234);
    ASSERT_EQ(table.Locate(probe), CompareTitles(entries[floor].Title, probe) == 0);
    ASSERT_EQ(table.Position(), int(floor));
  }
}

// FindNearest takes the floor title or the next one, whichever shares the longer prefix with the
// text, case ignored, and a tie keeps the floor; for abd among abc, abde, 2 shared letters lose to
// 3.
TEST_F(DicTableTest, FindNearestPrefersTheLongerCommonPrefix) {
  struct Case {
    std::vector<TEntry> entries;
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {Titles({u"abc", u"abde", u"b"}), u"abd", u"abde"},  // 2 against 3
      {Titles({u"abc", u"ax", u"b"}), u"abd", u"abc"},     // 2 against 1
      {Titles({u"abc", u"abe", u"b"}), u"abd", u"abc"},    // a tie keeps the earlier
      {Titles({u"abc", u"abd", u"b"}), u"ABD", u"abd"},    // case is not a prefix difference
      {Titles({u"abc", u"abd"}), u"abz", u"abd"},          // last entry, Eof
      {Titles({u"abc", u"abd"}), u"abd", u"abd"},          // exact
  };
  for (const Case& c : cases) {
    table.Close();
    Open(c.entries);
    table.FindNearest(c.text);
    EXPECT_EQ(table.Title(), c.expected);
  }
  // Past every title FindNearest sets Eof.
  table.FindNearest(u"zzz");
  EXPECT_TRUE(table.Eof());
}

TEST_F(DicTableTest, FindExactIgnoresCaseAndAccentsAndRestoresOnFailure) {
  std::vector<TEntry> entries = dicfixture::GeneratedEntries(1500, 2);
  Open(entries);
  // The first entry of the second leaf page: FirstOrdinal of layer 0's item 1.
  ASSERT_EQ(table.Header().LayerCount, 1u);
  const std::string bytes = dicfixture::ReadFileBytes(path);
  TPageMan pm(8192);
  // const_cast only because Page is non-const; the page is only read.
  pm.Page =
      reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())) + table.Header().LayerStart[0];
  ASSERT_GE(pm.ItemCount(), 2);
  const uint8_t* item = pm.ItemPtr(1);
  const int page_start = int(TPageMan::ReadU32(item));
  // Titles around the start of the second leaf page, plus the first and last.
  for (int i : {0, 1, page_start - 1, page_start, page_start + 1, 1499}) {
    table.GoTo(0);
    std::u16string text = entries[size_t(i)].Title;
    // Every e becomes Ê and other lower-case letters capitals, so FindExact must ignore case and
    // accents.
    for (char16_t& ch : text) {
      if (ch == u'e') {
        ch = u'Ê';
      } else if (ch >= u'a' && ch <= u'z') {
        ch = char16_t(ch - u'a' + u'A');
      }
    }
    EXPECT_TRUE(table.FindExact(text)) << i;
    EXPECT_EQ(table.Position(), i);
  }
  table.Last();
  table.Next();
  ASSERT_TRUE(table.Eof());
  // A miss must restore position and flags: Eof stays set on the last title.
  const int position = table.Position();
  EXPECT_FALSE(table.FindExact(u"no such title at all"));
  EXPECT_EQ(table.Position(), position);
  EXPECT_TRUE(table.Eof());
  EXPECT_FALSE(table.Bof());
  EXPECT_EQ(table.Title(), entries.back().Title);
  table.First();
  table.Prior();
  ASSERT_TRUE(table.Bof());
  EXPECT_FALSE(table.FindExact(u"aaa-nothing"));
  EXPECT_TRUE(table.Bof());
  EXPECT_EQ(table.Position(), 0);
}

TEST_F(DicTableTest, LetterSetsAreInCollationOrder) {
  // FirstLetters holds distinct first characters, Alphabet all distinct characters, both in
  // collation order: B before b, and é after c but before z.
  Open(Titles({u"ab", u"Bé", u"bz", u"c"}));
  EXPECT_EQ(table.FirstLetters(), u"aBbc");
  EXPECT_EQ(table.Alphabet(), u"aBbcéz");
}

TEST_F(DicTableTest, TitlesInTheTitleCodePage) {
  // Russian titles, English bodies with a Russian word in a switched stretch.
  const std::vector<TEntry> entries = {
      {u"дом", u"house"}, {u"Ёлка", u"tree (ёлка)"}, {u"яблоко", u"apple"}};
  Open(entries, {1049, 1033, true, true});
  for (size_t i = 0; i < entries.size(); ++i) {
    table.GoTo(int(i));
    EXPECT_EQ(table.Title(), entries[i].Title);
    EXPECT_EQ(table.Body(), entries[i].Body);
  }
  // Ёлка sorts before ёлка, so Locate stops on it without an exact hit.
  EXPECT_FALSE(table.Locate(u"ёлка"));  // the capital comes first
  EXPECT_EQ(table.Title(), u"Ёлка");
  // FindExact ignores case in Cyrillic too.
  EXPECT_TRUE(table.FindExact(u"ЯБЛОКО"));
  EXPECT_EQ(table.Position(), 2);
  EXPECT_EQ(table.FirstLetters(), u"дЁя");
}

}  // namespace
