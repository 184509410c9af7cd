// The compiler with bodies compressed on worker threads: the file is the one
// the compiler writes when it compresses in AddEntry itself, byte for byte,
// and a body that fails to compress on a worker is never lost.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/BZip2.h"
#include "dictionary/BodyCodec.h"
#include "dictionary/DicCompiler.h"
#include "dictionary/DicTable.h"
#include "dictionary/tests/DicFixture.h"

namespace {

using dicfixture::TEntry;

constexpr uint32_t kKey[32] = {
    0x9E3779B9, 0x7F4A7C15, 0xF39CC060, 0x5CEDC834, 0x2545F491, 0x4F6CDD1D, 0x62A3C1E5, 0xA54FF53A,
    0x3C6EF372, 0x1F83D9AB, 0x5BE0CD19, 0x6A09E667, 0xBB67AE85, 0x510E527F, 0x9B05688C, 0x243F6A88,
    0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89, 0x452821E6,
    0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917, 0x9216D5D9};

// Random text of `length` characters from ASCII and the Latin-1 letters:
// too random for a short body to shrink.
std::u16string RandomText(std::mt19937& random, size_t length) {
  std::u16string text;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t r = random() % (95 + 64);
    text += char16_t(r < 95 ? 0x20 + r : 0xC0 + (r - 95));
  }
  return text;
}

// Words with markup, `length` characters or a few more: compresses well.
std::u16string WordyText(std::mt19937& random, size_t length) {
  static const char16_t* words[] = {u"house", u"tree",  u"river", u"stone", u"mountain",
                                    u"light", u"cloud", u"bread", u"road",  u"winter"};
  std::u16string text;
  while (text.size() < length) {
    if (random() % 9 == 0) text += u"\x06gram\x06";
    text += words[random() % 10];
    text += u' ';
  }
  return text;
}

// Titles of many lengths (a fixed-width stem keeps them in order), so that
// leaf and index pages fill at different rates and the file has several
// pages of each kind; bodies short, empty, long (some 100 KB), compressible
// and not.
std::vector<TEntry> MixedEntries() {
  std::mt19937 random(17);
  std::vector<TEntry> entries;
  for (size_t i = 0; i < 3000; ++i) {
    std::u16string title(3, u'a');
    for (size_t k = 3, v = i; k-- > 0; v /= 26) title[k] = char16_t(u'a' + v % 26);
    title.resize(3 + random() % 600, u'x');
    std::u16string body;
    if (i % 700 == 11) {
      body = WordyText(random, 200000 + random() % 100000);
    } else if (i % 1000 == 500) {
      body = RandomText(random, 100000);
    } else if (i % 3 == 0) {
      body = RandomText(random, 50 + random() % 300);
    } else {
      body = dicfixture::GeneratedBody(i);
    }
    entries.push_back({title, body});
  }
  return entries;
}

enum class TEnd { Close, Destructor };

// Compiles with a fixed key; the file's bytes with `Created` (the clock) zeroed.
std::string Compile(const std::string& path, const std::vector<TEntry>& entries, bool protect,
                    unsigned threads, TEnd end = TEnd::Close) {
  {
    TVocabCompiler compiler;
    compiler.SetProtected(protect);
    compiler.SetCompressed(true);
    compiler.SetScrambleKey(kKey);
    compiler.SetCompressionThreads(threads);
    EXPECT_EQ(compiler.CompressionThreads(), threads);
    compiler.Open(path);
    for (const TEntry& e : entries) compiler.AddEntry(e.Title, e.Body);
    if (end == TEnd::Close) compiler.Close();
  }
  std::string bytes = dicfixture::ReadFileBytes(path);
  EXPECT_GE(bytes.size(), kDicHeaderSize);
  std::memset(bytes.data() + offsetof(TDicHeader, Created), 0, sizeof(double));
  return bytes;
}

class DicCompilerThreadsTest : public ::testing::Test {
 protected:
  dicfixture::TTempDir dir;
};

TEST_F(DicCompilerThreadsTest, WorkersWriteTheSameFileAsOneThread) {
  const std::vector<TEntry> entries = MixedEntries();
  struct Case {
    bool protect;
    unsigned threads;
    TEnd end;
  };
  const Case cases[] = {
      {false, 1, TEnd::Close},
      {false, 4, TEnd::Close},
      {true, 2, TEnd::Close},
      {true, 4, TEnd::Destructor},  // freed while bodies are in flight
  };
  // The entries are what the test means them to be: many bodies that are
  // stored compressed and many long ones that stay plain.
  size_t packed = 0, plain_long = 0;
  for (const TEntry& e : entries) {
    const std::string stored = WideToStored(kDicDefaultLocale, kDicDefaultLocale, e.Body);
    if (stored.size() <= kDicCompressThreshold) continue;
    ++(CompressString(stored).size() + 1 < stored.size() ? packed : plain_long);
  }
  ASSERT_GE(packed, 300u);
  ASSERT_GE(plain_long, 500u);
  for (const bool protect : {false, true}) {
    const std::string single = Compile(dir.Path("single.dic"), entries, protect, 0);
    // Several pages of each kind, and the bodies read back.
    TDicHeader h{};
    std::memcpy(&h, single.data(), kDicHeaderSize);
    ASSERT_GE(h.LayerCount, 2u);
    ASSERT_GE((h.BodyStart - h.LeafStart) / h.PageSize, 20u);
    ASSERT_GE((h.LeafStart - h.LayerStart[0]) / h.PageSize, 3u);
    ASSERT_GE(h.BodySize / h.PageSize, 20u);
    TDicTable table;
    table.FileName = dir.Path("single.dic");
    table.Open();
    for (size_t i = 0; i < entries.size(); i += 7) {
      ASSERT_TRUE(table.Locate(entries[i].Title));
      ASSERT_EQ(table.Body(), entries[i].Body) << "entry " << i;
    }
    table.Close();

    for (const Case& c : cases) {
      if (c.protect != protect) continue;
      SCOPED_TRACE(testing::Message() << "protected " << c.protect << ", threads " << c.threads
                                      << (c.end == TEnd::Destructor ? ", destructor" : ""));
      const std::string parallel =
          Compile(dir.Path("parallel.dic"), entries, c.protect, c.threads, c.end);
      ASSERT_EQ(parallel.size(), single.size());
      EXPECT_TRUE(parallel == single) << "the files differ";
    }
  }
}

// Fails for every stored body that holds the word "POISON".
std::string PoisonedCompress(std::string_view stored) {
  if (stored.find("POISON") != std::string_view::npos) {
    throw ECompressError("Compression failed (test)");
  }
  return CompressString(stored);
}

TEST_F(DicCompilerThreadsTest, CompressionErrorIsRaisedNotLost) {
  std::mt19937 random(3);
  std::vector<TEntry> entries;
  for (size_t i = 0; i < 200; ++i) {
    std::u16string title(2, u'a');
    title[0] = char16_t(u'a' + i / 26);
    title[1] = char16_t(u'a' + i % 26);
    std::u16string body = WordyText(random, 300);
    if (i == 40) body += u"POISON";
    entries.push_back({title, body});
  }
  for (const unsigned threads : {0u, 1u, 4u}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    const std::string path = dir.Path("poisoned.dic");
    TVocabCompiler compiler;
    compiler.SetCompressed(true);
    compiler.SetCompressionThreads(threads);
    compiler.SetCompressor(PoisonedCompress);
    compiler.Open(path);
    std::vector<size_t> refused;
    for (size_t i = 0; i < entries.size(); ++i) {
      try {
        compiler.AddEntry(entries[i].Title, entries[i].Body);
      } catch (const ECompressError& e) {
        EXPECT_STREQ(e.what(), "Compression failed (test)");
        refused.push_back(i);
      }
    }
    if (threads == 0) {
      // In the caller's thread the entry is refused alone, as any bad body.
      EXPECT_EQ(refused, std::vector<size_t>{40});
      compiler.Close();
      TDicTable table;
      table.FileName = path;
      table.Open();
      EXPECT_EQ(table.Count(), int(entries.size() - 1));
      continue;
    }
    // On a worker the error comes out of a later AddEntry, and then out of
    // every one after it, or else out of Close.
    if (!refused.empty()) {
      EXPECT_GT(refused.front(), 40u);
      EXPECT_EQ(refused.size(), entries.size() - refused.front());
    }
    try {
      compiler.Close();
      ADD_FAILURE() << "Close did not raise the compression error";
    } catch (const ECompressError& e) {
      EXPECT_STREQ(e.what(), "Compression failed (test)");
    }
    EXPECT_FALSE(compiler.IsOpen());
  }
}

}  // namespace
