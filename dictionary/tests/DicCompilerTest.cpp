// The compiler, checked on the bytes it writes: the layout of small files,
// index layers as they grow, bodies, refusals and the names writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/CodePages.h"
#include "dictionary/DicCompiler.h"
#include "dictionary/DicTable.h"
#include "dictionary/tests/DicFixture.h"
#include "platform/SysUtils.h"

namespace {

using dicfixture::TEntry;

// A compiled file held in memory, read by hand.
struct RawDic {
  // The header is copied straight from the first kDicHeaderSize bytes, so every field of h reads
  // as the compiler laid it down.
  explicit RawDic(const std::string& path) : bytes(dicfixture::ReadFileBytes(path)) {
    std::memcpy(&h, bytes.data(), kDicHeaderSize);
  }
  // A copy of the page at `offset`, descrambled when the file is protected.
  std::vector<uint8_t> Page(uint32_t offset) const {
    std::vector<uint8_t> page(bytes.begin() + offset, bytes.begin() + offset + h.PageSize);
    // Page 0 holds the header and is left as is. Any other page is descrambled with a key from the
    // header and its page number, offset / PageSize, so offset 16384 with 8192-byte pages is page
    // 2.
    if (h.Protected && offset != 0) {
      uint32_t key[32];
      ScrambleKeyOf(h, key);
      ScramblePage(page.data(), h.PageSize, offset / h.PageSize, key);
    }
    return page;
  }
  struct IndexItem {
    uint32_t first, child;
    std::string key;
  };
  // ReadU32 moves p forward, so each index item reads as its first entry number, then its child
  // page number, then ItemLength - 8 bytes of key.
  std::vector<IndexItem> IndexItems(uint32_t offset) const {
    std::vector<uint8_t> page = Page(offset);
    TPageMan pm(h.PageSize);
    pm.Page = page.data();
    std::vector<IndexItem> items;
    for (int i = 0; i < pm.ItemCount(); ++i) {
      const uint8_t* p = pm.ItemPtr(i);
      IndexItem item;
      item.first = TPageMan::ReadU32(p);
      item.child = TPageMan::ReadU32(p);
      item.key = TPageMan::ReadBytes(p, size_t(pm.ItemLength(i) - 8));
      items.push_back(item);
    }
    return items;
  }
  // (BodyOffset, title) of each item of a leaf page.
  std::vector<std::pair<uint32_t, std::string>> LeafItems(uint32_t offset) const {
    std::vector<uint8_t> page = Page(offset);
    TPageMan pm(h.PageSize);
    pm.Page = page.data();
    std::vector<std::pair<uint32_t, std::string>> items;
    for (int i = 0; i < pm.ItemCount(); ++i) {
      const uint8_t* p = pm.ItemPtr(i);
      const uint32_t body = TPageMan::ReadU32(p);
      items.emplace_back(body, TPageMan::ReadBytes(p, size_t(pm.ItemLength(i) - 4)));
    }
    return items;
  }
  std::string BodyBytes() const { return bytes.substr(h.BodyStart, h.BodySize); }

  std::string bytes;
  TDicHeader h{};
};

// Converts a title in locale 1033's code page, the form these tests compare stored keys with.
std::string Bytes(const std::u16string& title) { return WideToBytes(1033, title); }

// Titles of `length` bytes: a three-letter stem from GeneratedTitles padded with x.
std::vector<TEntry> LongTitles(size_t count, size_t length) {
  std::vector<TEntry> entries;
  for (const std::u16string& stem : dicfixture::GeneratedTitles(count)) {
    std::u16string title = stem.substr(0, 3);
    title.resize(length, u'x');
    entries.push_back({title, u"b"});
  }
  return entries;
}

// Each test gets a fresh temporary directory and a dictionary path inside it.
class DicCompilerTest : public ::testing::Test {
 protected:
  dicfixture::TTempDir dir;
  std::string path = dir.Path("test.dic");
};

TEST_F(DicCompilerTest, EmptyDictionaryIsTwoPages) {
  // The options set title locale 1049, body locale 1033, protection and compression, as the header
  // checks below confirm.
  dicfixture::WriteDictionary(path, {}, {1049, 1033, true, true});
  RawDic dic(path);
  // With no entries, the file is the header page and the names page only: there are no layer, leaf
  // or body pages, so LeafStart, BodyStart and NamesPage all sit at 8192.
  ASSERT_EQ(dic.bytes.size(), 16384u);
  const TDicHeader& h = dic.h;
  EXPECT_EQ(dic.bytes.substr(0, 4), "QLND");
  EXPECT_EQ(h.Version, 3u);
  EXPECT_EQ(h.PageSize, 8192u);
  EXPECT_EQ(h.EntryCount, 0u);
  EXPECT_EQ(h.LayerCount, 0u);
  EXPECT_EQ(h.LeafStart, 8192u);
  EXPECT_EQ(h.BodyStart, 8192u);
  EXPECT_EQ(h.NamesPage, 8192u);
  EXPECT_EQ(h.BodySize, 0u);
  EXPECT_EQ(h.TitleLocale, 1049u);
  EXPECT_EQ(h.BodyLocale, 1033u);
  EXPECT_EQ(h.Protected, 1);
  EXPECT_EQ(h.Compressed, 1);
  const double created = h.Created;
  EXPECT_GT(created, 40000.0);  // some day after 2009
  EXPECT_EQ(dic.bytes.find_first_not_of('\0', kDicHeaderSize), 8192u)
      << "the rest of page 0 is zero";
  std::vector<uint8_t> names = dic.Page(8192);
  TPageMan pm(8192);
  pm.Page = names.data();
  // The names page holds three empty items until names are written.
  ASSERT_EQ(pm.ItemCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pm.ItemLength(i), 0);
}

TEST_F(DicCompilerTest, OneLeafPageHasOneLayerWithOneItem) {
  const std::vector<TEntry> entries = {{u"apple", u"a fruit"}, {u"Bé", u""}, {u"cherry", u"red"}};
  dicfixture::WriteDictionary(path, entries);
  RawDic dic(path);
  EXPECT_EQ(dic.h.EntryCount, 3u);
  ASSERT_EQ(dic.h.LayerCount, 1u);
  EXPECT_EQ(dic.h.LayerStart[0], 8192u);
  EXPECT_EQ(dic.h.LayerStart[1], 0u);
  // The pages are header, layer 0, leaf, body and names, in that order, one page each: 5 × 8192 =
  // 40960 bytes.
  EXPECT_EQ(dic.h.LeafStart, 16384u);
  EXPECT_EQ(dic.h.BodyStart, 24576u);
  EXPECT_EQ(dic.h.NamesPage, 32768u);
  EXPECT_EQ(dic.bytes.size(), 40960u);
  const auto index = dic.IndexItems(dic.h.LayerStart[0]);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].first, 0u);
  EXPECT_EQ(index[0].child, 0u);
  EXPECT_EQ(index[0].key, "apple");
  const auto leaf = dic.LeafItems(dic.h.LeafStart);
  ASSERT_EQ(leaf.size(), 3u);
  EXPECT_EQ(leaf[0], std::make_pair(0u, std::string("apple")));
  // An empty body has the offset of the next entry.
  EXPECT_EQ(leaf[1], std::make_pair(7u, Bytes(u"Bé")));
  EXPECT_EQ(leaf[2], std::make_pair(7u, std::string("cherry")));
  EXPECT_EQ(dic.BodyBytes(), "a fruitred");
  // Ten body bytes, "a fruit" and "red", are followed by zeros up to the names page.
  EXPECT_EQ(dic.bytes.find_first_not_of('\0', 24576 + 10), 32768u)
      << "the rest of the last body page is zero";
  // Letter counts in the title code page.
  EXPECT_EQ(dic.h.FirstLetterCounts['a'], 1u);
  // First letters are counted by byte, so B and b are kept apart.
  EXPECT_EQ(dic.h.FirstLetterCounts['B'], 1u);
  EXPECT_EQ(dic.h.FirstLetterCounts['b'], 0u);
  // LetterCounts counts every occurrence, not titles: both r of cherry count.
  EXPECT_EQ(dic.h.LetterCounts['r'], 2u);
  EXPECT_EQ(dic.h.LetterCounts[0xE9], 1u);  // é
  EXPECT_EQ(dic.h.LetterCounts['z'], 0u);
  EXPECT_EQ(dic.h.FirstLetterCounts['z'], 0u);
}

TEST_F(DicCompilerTest, SecondLeafPageAddsItsLayerZeroItem) {
  // Titles of 2000 bytes: four to a leaf page.
  const std::vector<TEntry> entries = LongTitles(5, 2000);
  dicfixture::WriteDictionary(path, entries);
  RawDic dic(path);
  ASSERT_EQ(dic.h.LayerCount, 1u);
  const auto layer0 = dic.IndexItems(dic.h.LayerStart[0]);
  ASSERT_EQ(layer0.size(), 2u);
  EXPECT_EQ(layer0[0].first, 0u);
  EXPECT_EQ(layer0[0].child, 0u);
  EXPECT_EQ(layer0[0].key, Bytes(entries[0].Title));
  // Entry 4 is the first on leaf page 1, so the second layer-0 item points there with entry number
  // 4.
  EXPECT_EQ(layer0[1].first, 4u);
  EXPECT_EQ(layer0[1].child, 1u);
  EXPECT_EQ(layer0[1].key, Bytes(entries[4].Title));
  EXPECT_EQ(dic.LeafItems(dic.h.LeafStart).size(), 4u);
  const auto second_leaf = dic.LeafItems(dic.h.LeafStart + 8192);
  ASSERT_EQ(second_leaf.size(), 1u);
  EXPECT_EQ(second_leaf[0].second, Bytes(entries[4].Title));
}

TEST_F(DicCompilerTest, LayerOneAppearsWhenLayerZeroGetsItsSecondPage) {
  // 2700-byte titles: three leaf items to a page, three index items to a page.
  const std::vector<TEntry> entries = LongTitles(10, 2700);
  dicfixture::WriteDictionary(path, entries);
  RawDic dic(path);
  // Ten entries at three to a page make four leaf pages and so four layer-0 items. Three fill a
  // page and the fourth opens a second, and two layer-0 pages need layer 1.
  ASSERT_EQ(dic.h.LayerCount, 2u);
  const auto top = dic.IndexItems(dic.h.LayerStart[1]);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].first, 0u);
  EXPECT_EQ(top[0].child, 0u);
  EXPECT_EQ(top[0].key, Bytes(entries[0].Title));
  // Layer 0's second page begins with the fourth leaf page, whose first entry is 9.
  EXPECT_EQ(top[1].first, 9u);
  EXPECT_EQ(top[1].child, 1u);
  EXPECT_EQ(top[1].key, Bytes(entries[9].Title));
  EXPECT_EQ(dic.IndexItems(dic.h.LayerStart[0]).size(), 3u);
  EXPECT_EQ(dic.IndexItems(dic.h.LayerStart[0] + 8192).size(), 1u);
}

TEST_F(DicCompilerTest, ThirdLayerReadsBack) {
  // Three items to a page: 20 leaf pages, 7 layer-0 pages, 3 layer-1 pages, one on top.
  const std::vector<TEntry> entries = LongTitles(60, 2700);
  dicfixture::WriteDictionary(path, entries);
  RawDic dic(path);
  ASSERT_EQ(dic.h.LayerCount, 3u);
  // Higher layers lie earlier in the file, all of them before layer 0 and the leaves.
  EXPECT_LT(dic.h.LayerStart[2], dic.h.LayerStart[1]);
  EXPECT_LT(dic.h.LayerStart[1], dic.h.LayerStart[0]);
  EXPECT_EQ(dic.h.LayerStart[1] - dic.h.LayerStart[2], 8192u) << "the top layer has one page";
  TDicTable table;
  table.FileName = path;
  table.Open();
  ASSERT_EQ(table.Count(), 60);
  for (int i = 0; i < 60; ++i) {
    // Locate and GoTo read through the real reader, so every layer the compiler wrote must route
    // each title to its own entry number.
    ASSERT_TRUE(table.Locate(entries[size_t(i)].Title)) << i;
    EXPECT_EQ(table.Position(), i);
    table.GoTo(i);
    EXPECT_EQ(table.Title(), entries[size_t(i)].Title);
    EXPECT_EQ(table.Body(), u"b");
  }
}

// The same entries are stored once without compression and once with it, and the stored bytes are
// inspected each time.
TEST_F(DicCompilerTest, LongBodiesAreCompressedOnlyWhenLongerThan106AndShorter) {
  std::u16string at_threshold(106, u'a');
  std::u16string over_threshold(107, u'a');
  std::u16string incompressible;
  // These are 150 characters stepping through the 95 printable ASCII codes in a scattered order;
  // they stay plain bytes, since compression would not shorten them.
  for (int i = 0; i < 150; ++i) incompressible += char16_t(u' ' + (i * 37 + i / 7) % 95);
  const std::vector<TEntry> entries = {
      {u"a", at_threshold}, {u"b", over_threshold}, {u"c", incompressible}, {u"d", u""}};
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    dicfixture::WriteDictionary(path, entries, {1033, 1033, false, compressed});
    RawDic dic(path);
    const auto leaf = dic.LeafItems(dic.h.LeafStart);
    const std::string body = dic.BodyBytes();
    const auto stored = [&](size_t i) {
      // A body runs from its offset to the next entry's offset, or to BodySize for the last entry.
      const uint32_t end = i + 1 < leaf.size() ? leaf[i + 1].first : dic.h.BodySize;
      return body.substr(leaf[i].first, end - leaf[i].first);
    };
    EXPECT_EQ(stored(0), std::string(106, 'a'));
    EXPECT_EQ(stored(2), WideToBytes(1033, incompressible));
    EXPECT_EQ(stored(3), "");
    if (compressed) {
      // A compressed body is marked by a leading zero byte and must come out shorter than the
      // 107-byte original.
      ASSERT_EQ(stored(1)[0], '\0');
      EXPECT_LT(stored(1).size(), 107u);
    } else {
      EXPECT_EQ(stored(1), std::string(107, 'a'));
    }
    TDicTable table;
    table.FileName = path;
    table.Open();
    for (size_t i = 0; i < entries.size(); ++i) {
      table.GoTo(int(i));
      // The reader restores each body, whatever form it was stored in.
      EXPECT_EQ(table.Body(), entries[i].Body);
    }
  }
}

TEST_F(DicCompilerTest, RefusedEntriesLeaveTheBuildUnchanged) {
  struct Case {
    const char* name;
    std::u16string title;
    std::u16string body;
    const char* message;
  } cases[] = {
      {"empty title", u"", u"x", "title is empty"},
      {"title longer than a page holds", std::u16string(8181, u'z'), u"x", "8181 bytes long"},
      {"repeated title", u"mango", u"x", "does not follow"},
      {"title equal but for accents", u"mangó", u"x", "does not follow"},
      {"smaller title", u"lemon", u"x", "does not follow"},
      {"body outside the grammar", u"zebra", u"\x05open", "not finished"},
  };
  // Titles must rise strictly under a comparison that ignores accents, so mangó after mango is
  // refused just like a repeat of mango.
  TVocabCompiler compiler;
  compiler.Open(path);
  compiler.AddEntry(u"mango", u"fruit");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      compiler.AddEntry(c.title, c.body);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Every refusal throws before anything is recorded, so the count stays at the single mango.
    EXPECT_EQ(compiler.EntryCount(), 1u);
  }
  compiler.AddEntry(u"zebra", u"animal");
  // This 4000-character title still fits a page and adds two z to the letter counts.
  compiler.AddEntry(u"zz" + std::u16string(3998, u'q'), u"");
  compiler.Close();
  TDicTable table;
  table.FileName = path;
  table.Open();
  ASSERT_EQ(table.Count(), 3);
  EXPECT_EQ(table.Title(), u"mango");
  EXPECT_EQ(table.Body(), u"fruit");
  table.Next();
  EXPECT_EQ(table.Title(), u"zebra");
  EXPECT_EQ(table.Body(), u"animal");
  // zebra gives one z and the long title gives two, for 3. A count left by the refused zebra would
  // make it 4.
  EXPECT_EQ(table.Header().LetterCounts['z'], 3u) << "the refused zebra left no count";
}

TEST_F(DicCompilerTest, EleventhLayerIsRefused) {
  // Index items of 5000-byte titles fit one to a page, so a second leaf page
  // would need ever more layers.
  TVocabCompiler compiler;
  compiler.Open(path);
  compiler.AddEntry(std::u16string(5000, u'a'), u"first");
  try {
    compiler.AddEntry(std::u16string(5000, u'b'), u"second");
    ADD_FAILURE() << "accepted";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("more than ten index layers"), std::string::npos)
        << e.what();
  }
  compiler.AddEntry(u"c", u"third");  // fits the first leaf page
  compiler.Close();
  TDicTable table;
  table.FileName = path;
  table.Open();
  // Only the a and c entries were stored; the refused b entry left no trace.
  ASSERT_EQ(table.Count(), 2);
  table.Last();
  EXPECT_EQ(table.Title(), u"c");
  EXPECT_EQ(table.Body(), u"third");
}

TEST_F(DicCompilerTest, TitlesOfTheLongestNewLengthLeaveFourKeysOnEveryFullIndexPage) {
  // The property behind kDicMaxTitleBytes: with four keys on every index page
  // but the last of its layer, each layer has a quarter of the pages of the
  // one below, and ten layers outgrow any file under 2 GiB.
  const std::vector<TEntry> entries = LongTitles(3000, kDicMaxTitleBytes);
  dicfixture::WriteDictionary(path, entries);
  const RawDic raw(path);
  ASSERT_GE(raw.h.LayerCount, 4u);
  // Counting starts from the leaf pages. Each layer above must have a quarter of the pages below,
  // rounded up, and the top layer must be a single page.
  uint32_t pages_below = (raw.h.BodyStart - raw.h.LeafStart) / raw.h.PageSize;
  for (uint32_t k = 0; k < raw.h.LayerCount; ++k) {
    SCOPED_TRACE(k);
    const uint32_t end = k == 0 ? raw.h.LeafStart : raw.h.LayerStart[k - 1];
    const uint32_t pages = (end - raw.h.LayerStart[k]) / raw.h.PageSize;
    EXPECT_EQ(pages, (pages_below + 3) / 4);
    for (uint32_t p = 0; p + 1 < pages; ++p)
      EXPECT_GE(raw.IndexItems(raw.h.LayerStart[k] + p * raw.h.PageSize).size(), 4u);
    pages_below = pages;
  }
  EXPECT_EQ(pages_below, 1u);
  // One byte more and a page can close with three keys (an index item is the
  // title, 8 bytes and a 2-byte slot): ten layers then hold only 3^10 leaf
  // pages, fewer than a 2 GiB file can have.
  EXPECT_GT(4 * (kDicMaxTitleBytes + 1 + 8 + 2) + 2, kDicPageSize);
}

TEST_F(DicCompilerTest, WriteDictionaryNamesCutsOnlyTheDescription) {
  const std::u16string name(1000, u'N');
  const std::u16string short_name = u"Кр";
  std::u16string description;
  for (int i = 0; i < 5000; ++i) description += char16_t(u'a' + i % 26);
  for (bool protect : {false, true}) {
    SCOPED_TRACE(protect);
    dicfixture::WriteDictionary(path, dicfixture::GeneratedEntries(50), {1033, 1033, protect});
    const std::string before = dicfixture::ReadFileBytes(path);
    TVocabCompiler::WriteDictionaryNames(path, name, short_name, description);
    const std::string after = dicfixture::ReadFileBytes(path);
    RawDic dic(path);
    ASSERT_EQ(after.size(), before.size());
    // Everything before the names page (index, leaves and bodies) stays byte for byte the same,
    // scrambled or not.
    EXPECT_EQ(after.substr(0, dic.h.NamesPage), before.substr(0, dic.h.NamesPage))
        << "only the names page changes";
    TDicTable table;
    table.FileName = path;
    table.Open();
    EXPECT_EQ(table.DicName(), name);
    EXPECT_EQ(table.ShortName(), short_name);
    // Page minus two full items, three slots, the count and the free-space reserve.
    const size_t fits = (8192 - 2 * (1000 + 2) - 2 * 3 - 2) / 2;
    EXPECT_EQ(table.Description(), description.substr(0, fits));
    table.Close();
    // A second call replaces all three names, including an empty short name.
    TVocabCompiler::WriteDictionaryNames(path, u"n", u"", u"short");
    table.Open();
    EXPECT_EQ(table.DicName(), u"n");
    EXPECT_EQ(table.ShortName(), u"");
    EXPECT_EQ(table.Description(), u"short");
  }
}

TEST_F(DicCompilerTest, WriteDictionaryNamesRefusesBeforeWriting) {
  dicfixture::WriteDictionary(path, dicfixture::GeneratedEntries(5));
  const std::string before = dicfixture::ReadFileBytes(path);
  // 4093 characters of name and short name cannot fit, and the file is left untouched.
  EXPECT_THROW(TVocabCompiler::WriteDictionaryNames(path, std::u16string(4000, u'n'),
                                                    std::u16string(93, u's'), u""),
               Exception);
  EXPECT_EQ(dicfixture::ReadFileBytes(path), before);
  // 4092 characters together still fit, with an empty description.
  TVocabCompiler::WriteDictionaryNames(path, std::u16string(4000, u'n'), std::u16string(92, u's'),
                                       u"dropped");
  // 4092 characters take 8184 bytes; with three 2-byte slots and the 2-byte count they fill the
  // 8192-byte page exactly, so the description is dropped.
  TDicTable table;
  table.FileName = path;
  table.Open();
  EXPECT_EQ(table.ShortName().size(), 92u);
  EXPECT_EQ(table.Description(), u"");
  table.Close();

  const std::string other = dir.Path("other.txt");
  dicfixture::WriteFileBytes(other, "just some text, no dictionary");
  try {
    // A file that is not a dictionary is refused with kDicNotBaseMsg and keeps its text.
    TVocabCompiler::WriteDictionaryNames(other, u"a", u"b", u"c");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), Format(kDicNotBaseMsg, other.c_str()));
  }
  EXPECT_EQ(dicfixture::ReadFileBytes(other), "just some text, no dictionary");
}

TEST_F(DicCompilerTest, AnOpenReaderKeepsWritersOut) {
  dicfixture::WriteDictionary(path, dicfixture::GeneratedEntries(5));
  const std::string before = dicfixture::ReadFileBytes(path);
  TDicTable table;
  table.FileName = path;
  table.Open();
  TVocabCompiler compiler;
  // While a reader has the file open, both writers fail with EOSError, and the bytes stay as they
  // were.
  EXPECT_THROW(compiler.Open(path), EOSError);
  EXPECT_FALSE(compiler.IsOpen());
  EXPECT_THROW(TVocabCompiler::WriteDictionaryNames(path, u"a", u"b", u"c"), EOSError);
  EXPECT_EQ(dicfixture::ReadFileBytes(path), before);
  table.Close();
  // Once the reader closes, Open succeeds, and Close leaves an empty two-page dictionary.
  compiler.Open(path);
  compiler.Close();
  EXPECT_EQ(dicfixture::ReadFileBytes(path).size(), 16384u);
}

TEST_F(DicCompilerTest, OpenMakesANewFileAndNeverWritesThroughWhatIsInItsPlace) {
  const std::string target = dir.Path("target.txt");
  struct Case {
    const char* name;
    std::function<void()> place;  // puts something at `path`
    const char* refusal;          // null: the file is made
  } cases[] = {
      {"nothing", [] {}, nullptr},
      {"a dictionary of this user", [&] { dicfixture::WriteDictionary(path, {}); }, nullptr},
      {"a link to a file", [&] { ::symlink(target.c_str(), path.c_str()); }, "a symbolic link"},
      {"a dangling link", [&] { ::symlink(dir.Path("none").c_str(), path.c_str()); },
       "a symbolic link"},
      {"a folder", [&] { ::mkdir(path.c_str(), 0700); }, "a folder"},
      {"another user's file",
       [&] {
         dicfixture::WriteFileBytes(path, "theirs");
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
       },
       "another user's file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.refusal ? c.refusal : "") == "another user's file" && ::geteuid() != 0)
      continue;  // only the superuser can give a file away
    dicfixture::WriteFileBytes(target, "kept");
    c.place();
    TVocabCompiler compiler;
    // A refusal names the path and what occupies it. An existing dictionary of this user is
    // replaced by a new empty one of 16384 bytes.
    if (c.refusal) {
      try {
        compiler.Open(path);
        ADD_FAILURE() << "opened";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  Format("Cannot create %s: %s is in its place", path.c_str(), c.refusal));
      }
      EXPECT_FALSE(compiler.IsOpen());
    } else {
      compiler.Open(path);
      compiler.Close();
      EXPECT_EQ(dicfixture::ReadFileBytes(path).size(), 16384u);
    }
    // The link target still reads "kept" and the dangling link's target was never made, so Open
    // never followed a link.
    EXPECT_EQ(dicfixture::ReadFileBytes(target), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("none")));
    // The path is cleared so that each case starts from nothing.
    std::filesystem::remove(path);
  }
}

TEST_F(DicCompilerTest, AllocatorHandsOutZeroedBlocksInChunks) {
  TAllocMan alloc(8192);
  // 8192-byte blocks come 32 to a chunk, so the 33rd Alloc opens a second chunk.
  EXPECT_EQ(alloc.PerChunk(), 32u);
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 33; ++i) blocks.push_back(alloc.Alloc());
  EXPECT_EQ(alloc.Used(), 33u);
  EXPECT_EQ(alloc.ChunkCount(), 2u);
  // Blocks from the same chunk are consecutive in memory.
  EXPECT_EQ(blocks[1], blocks[0] + 8192);
  for (uint8_t* b : blocks) {
    EXPECT_EQ(b[0], 0);
    // Both ends of each block read zero before the block is first written.
    EXPECT_EQ(b[8191], 0);
    b[0] = 1;
  }
}

}  // namespace
