// Damaged files: every fault gives a clear error at Open or at the read that
// meets it, never a crash or a read outside the file (run under ASan).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "dictionary/DicTable.h"
#include "dictionary/tests/DicFixture.h"
#include "platform/SysUtils.h"

namespace {

// Opens the file and reads everything the reader offers. Returns "" when all
// of it worked, else the message of the first error.
std::string Exercise(const std::string& path) {
  // Every reader call the damage might reach is made here, so a fault can surface at Open or at
  // any later read; the values returned are thrown away because only a thrown error matters.
  TDicTable table;
  table.FileName = path;
  try {
    table.Open();
    table.DicName();
    table.ShortName();
    table.Description();
    table.First();
    // The walk is capped at Count() + 1 steps as well as by Eof(), so a damaged file whose Eof
    // never turns true still ends the loop.
    for (int i = 0; i <= table.Count() && !table.Eof(); ++i) {
      table.Title();
      table.Body();
      table.Next();
    }
    // Both ends, the middle, and one position past each end, so range checks on GoTo are exercised
    // too.
    for (int n : {-1, 0, 1, table.Count() / 2, table.Count() - 1, table.Count() + 1}) {
      table.GoTo(n);
      table.Title();
    }
    for (const char16_t* text : {u"", u"a", u"m", u"zzzz", u"ABC"}) {
      table.Locate(text);
      table.Title();
      table.FindNearest(text);
      table.FindExact(text);
    }
    table.Last();
    // The backward walk is capped at 600 steps for the same reason as the forward one.
    for (int i = 0; i < 600 && !table.Bof(); ++i) table.Prior();
    return "";
  } catch (const Exception& e) {
    return e.what();
  }
}

// Writes the value in host byte order over the bytes at `offset`; the caller keeps offset + 4
// within `bytes`.
void PutU32(std::string& bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}
void PutU16(std::string& bytes, size_t offset, uint16_t value) {
  std::memcpy(bytes.data() + offset, &value, 2);
}

class DicDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 1200-entry plain dictionary that must have exactly one index layer, because the cases
    // below damage LayerStart[0] as the only layer.
    dicfixture::WriteDictionary(good, dicfixture::GeneratedEntries(1200));
    valid = dicfixture::ReadFileBytes(good);
    std::memcpy(&h, valid.data(), kDicHeaderSize);
    ASSERT_EQ(h.LayerCount, 1u);
    // The undamaged file must read cleanly, so any error in a test comes from the damage alone.
    ASSERT_EQ(Exercise(good), "");
  }

  // Writes the good file with `damage` done to it as the bad one.
  void WriteDamaged(const std::function<void(std::string&)>& damage) const {
    // Each case starts from a fresh copy of the good bytes, so damage never builds up from one
    // case to the next.
    std::string bytes = valid;
    damage(bytes);
    dicfixture::WriteFileBytes(bad, bytes);
  }

  dicfixture::TTempDir dir;
  // Members are initialised in declaration order, so `dir` exists before these paths are built
  // from it.
  std::string good = dir.Path("good.dic");
  std::string bad = dir.Path("bad.dic");
  std::string valid;
  TDicHeader h{};
};

TEST_F(DicDamageTest, EachFaultGivesItsError) {
  // A page starts with a two-byte item count followed by two-byte item offsets, so the slot for
  // item i sits at page + 2 + 2 * i; for item 3 that is page + 8.
  const size_t layer0 = h.LayerStart[0], leaf0 = h.LeafStart;
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* message;  // expected in the error
  } cases[] = {
      {"empty file", [](std::string& b) { b.clear(); }, "is not base"},
      {"three bytes", [](std::string& b) { b.resize(3); }, "is not base"},
      {"shorter than the header", [](std::string& b) { b.resize(2000); },
       "shorter than its header"},
      {"page size 1000", [](std::string& b) { PutU32(b, 8, 1000); }, "page size"},
      {"page size 256", [](std::string& b) { PutU32(b, 8, 256); }, "page size"},
      {"page size 128 KiB", [](std::string& b) { PutU32(b, 8, 131072); }, "page size"},
      {"page size 0", [](std::string& b) { PutU32(b, 8, 0); }, "page size"},
      {"eleven layers", [](std::string& b) { PutU32(b, 20, 11); }, "ten index layers"},
      {"entries without a layer", [](std::string& b) { PutU32(b, 20, 0); }, "no index layer"},
      {"huge entry count", [](std::string& b) { PutU32(b, 12, 0xFFFFFFF0); }, "entry count"},
      {"leaf pages past the end", [&](std::string& b) { PutU32(b, 16, uint32_t(b.size())); },
       "leaf pages"},
      {"leaf pages unaligned", [&](std::string& b) { PutU32(b, 16, uint32_t(leaf0 + 2)); },
       "leaf pages"},
      {"layer past the end", [](std::string& b) { PutU32(b, 24, 0x7FFFE000); }, "index layer"},
      {"body stream past the end", [](std::string& b) { PutU32(b, 68, 0x7FFFFFFF); },
       "body stream"},
      {"names page unaligned", [&](std::string& b) { PutU32(b, 72, h.NamesPage + 4); },
       "names page"},
      {"names page cut off", [&](std::string& b) { b.resize(b.size() - 8192); }, "names page"},
      {"last page cut short", [&](std::string& b) { b.resize(b.size() - 100); }, "names page"},
      {"directory larger than its page", [&](std::string& b) { PutU16(b, layer0, 0xFFFF); },
       "item directory runs past"},
      {"item inside the directory", [&](std::string& b) { PutU16(b, leaf0 + 2 + 2 * 3, 10); },
       "runs into its items"},
      {"item above the one before it", [&](std::string& b) { PutU16(b, leaf0 + 2 + 2 * 3, 8190); },
       "runs into its items"},
      {"child page past the leaves",
       [&](std::string& b) {
         // Reads the two-byte slot at layer0 + 4, which is item 1's offset, least significant byte
         // first.
         const uint16_t off = uint16_t(uint8_t(b[layer0 + 4]) | uint8_t(b[layer0 + 5]) << 8);
         PutU32(b, layer0 + off + 4, 100000);  // child of layer-0 item 1
       },
       "page lies outside"},
      {"body offset past the stream",
       [&](std::string& b) {
         // The same slot read on the first leaf page gives entry 1's offset within that page.
         const uint16_t off = uint16_t(uint8_t(b[leaf0 + 4]) | uint8_t(b[leaf0 + 5]) << 8);
         PutU32(b, leaf0 + off, 0x40000000);  // entry 1
       },
       "body lies outside"},
      {"empty leaf page", [&](std::string& b) { PutU16(b, leaf0 + 8192, 0); }, "fewer items"},
      {"empty names page", [&](std::string& b) { PutU16(b, h.NamesPage, 0); }, "fewer items"},
  };
  // Every case overwrites the same bad path, and its error must hold both the expected fragment
  // and the file's path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDamaged(c.damage);
    const std::string error = Exercise(bad);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find(bad), std::string::npos) << "the message names the file: " << error;
  }
}

TEST_F(DicDamageTest, ANamesPageWithoutItsThreeNamesIsRefusedAtOpen) {
  const size_t names = h.NamesPage;
  // Each pair holds the message fragment expected in the error, then the damage to apply.
  const std::pair<const char*, std::function<void(std::string&)>> cases[] = {
      {"fewer items", [&](std::string& b) { PutU16(b, names, 1); }},
      {"fewer items", [&](std::string& b) { PutU16(b, names, 0); }},
      {"item directory runs past", [&](std::string& b) { PutU16(b, names, 0xFFFF); }},
      {"runs into its items", [&](std::string& b) { PutU16(b, names + 2 + 2 * 2, 4); }},
  };
  for (const auto& [message, damage] : cases) {
    SCOPED_TRACE(message);
    WriteDamaged(damage);
    TDicTable table;
    table.FileName = bad;
    try {
      table.Open();
      ADD_FAILURE() << "opened a file whose names cannot be read";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(message), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(bad), std::string::npos) << e.Message();
    }
    // A refused Open leaves the table closed.
    EXPECT_FALSE(table.IsOpen());
  }
}

TEST_F(DicDamageTest, DamagedPageIsReportedAtTheReadAndTheTableStaysUsable) {
  // The second leaf page.
  WriteDamaged([&](std::string& b) { PutU16(b, h.LeafStart + 8192, 0xFFFF); });
  TDicTable table;
  table.FileName = bad;
  table.Open();
  table.GoTo(1);
  const std::u16string title = table.Title();
  // Moving to the last entry is expected to reach the damaged page and throw; the position and
  // title read before must survive that failure.
  EXPECT_THROW(table.GoTo(table.Count() - 1), Exception);
  EXPECT_EQ(table.Position(), 1) << "a failed move leaves the position";
  EXPECT_EQ(table.Title(), title);
  EXPECT_THROW(table.FindExact(u"zzzzz"), Exception);
  EXPECT_EQ(table.Position(), 1);
  EXPECT_EQ(table.Title(), title);
}

TEST_F(DicDamageTest, RandomDamageNeverCrashes) {
  // Both kinds of file; byte flips anywhere, with a bias towards the header
  // and the index, where a flip changes the most.
  const std::string protected_path = dir.Path("protected.dic");
  dicfixture::WriteDictionary(protected_path, dicfixture::GeneratedEntries(1200),
                              {1033, 1033, true, true});
  for (const std::string& source : {valid, dicfixture::ReadFileBytes(protected_path)}) {
    // The same seed for each source makes every round reproducible.
    std::mt19937 random(42);
    for (int round = 0; round < 40; ++round) {
      std::string bytes = source;
      const int flips = 1 + int(random() % 6);
      for (int k = 0; k < flips; ++k) {
        // Half of the flips land in the first three 8192-byte pages, and the rest anywhere in the
        // file.
        const size_t limit = random() % 2 ? 3 * 8192 : bytes.size();
        // Each flip toggles one random bit of one byte.
        bytes[random() % limit] ^= char(1 << (random() % 8));
      }
      dicfixture::WriteFileBytes(bad, bytes);
      // The result is ignored; only a crash or a sanitizer report fails this test.
      Exercise(bad);  // any outcome but a crash
    }
  }
}

// Locate reads the items it probes itself: a damaged directory on its way,
// in an index layer or a leaf, is an error there too, before anything else
// has read the page.
TEST_F(DicDamageTest, LocateChecksTheItemsItProbes) {
  const size_t layer0 = h.LayerStart[0], leaf0 = h.LeafStart;
  const std::pair<const char*, std::function<void(std::string&)>> cases[] = {
      {"layer item inside the directory", [&](std::string& b) { PutU16(b, layer0 + 2, 1); }},
      {"layer item above the page", [&](std::string& b) { PutU16(b, layer0 + 2 + 2, 8191); }},
      {"leaf item inside the directory",
       [&](std::string& b) {
         // Every slot on the first leaf page is set to 3, so whichever item Locate probes is bad,
         // wherever the search lands.
         const int count = uint8_t(b[leaf0]) | uint8_t(b[leaf0 + 1]) << 8;
         for (int i = 0; i < count; ++i) PutU16(b, leaf0 + 2 + 2 * i, 3);
       }},
  };
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    WriteDamaged(damage);
    TDicTable table;
    table.FileName = bad;
    // Open must still succeed here, because the damage is meant to be found only when Locate
    // probes.
    table.Open();
    try {
      table.Locate(u"a");
      ADD_FAILURE() << "located in a damaged page";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("runs into its items"), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
