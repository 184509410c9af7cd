// The interchange formats: dictzip framing that random-access readers rely
// on, StarDict and dictd files written and read back, and malformed files
// refused with the file and the offset.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "gtest/gtest.h"
#include "interchange/Dictd.h"
#include "interchange/Dictzip.h"
#include "interchange/ExchangeError.h"
#include "interchange/FileIo.h"
#include "interchange/StarDict.h"
#include "interchange/TabFile.h"

namespace {

// Gives each test a fresh directory under /tmp made by mkdtemp. The destructor removes it with
// everything in it.
class TTempDir {
 public:
  TTempDir() {
    char name[] = "/tmp/interchange-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TTempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& Path() const { return path_; }
  // dir / "x" is the path of file x inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readAll(const std::string& path) { return ReadFileBytes(path); }

// Reads a little-endian 16-bit value, the byte order of gzip header fields: bytes 06 00 give 6.
uint16_t u16(const std::string& s, size_t at) {
  return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8));
}

// Words that compress the way dictionary text does.
std::string someText(size_t size) {
  // The fixed seed 7 gives the same text on every run, so sizes and failures repeat. resize cuts
  // the result to exactly `size` bytes.
  static const char* const kWords[] = {"house", "Haus", "дом", "maison", "casa", "\n", "hʊs"};
  std::mt19937 random(7);
  std::string out;
  while (out.size() < size) {
    out += kWords[random() % 7];
    out += ' ';
  }
  out.resize(size);
  return out;
}

// ---- dictzip

TEST(DictzipTest, EveryChunkInflatesOnItsOwnAsRandomAccessReadersDoIt) {
  // kDictzipChunk * 3 + 1000 bytes make three full chunks and a last one of 1000 bytes. Appending
  // in two pieces split at 1000 checks that chunks follow positions in the data, not Append calls.
  const std::string data = someText(kDictzipChunk * 3 + 1000);
  TDictzipWriter writer;
  writer.Append(data.substr(0, 1000));
  writer.Append(data.substr(1000));
  const std::string file = writer.Finish();

  ASSERT_EQ(file.substr(0, 4), std::string("\x1f\x8b\x08\x04", 4));
  // The extra field's length sits at offset 10 and the field starts at 12. It holds a two-letter
  // id and a 2-byte length, then version, chunk length, chunk count, and one 2-byte compressed
  // size per chunk.
  const size_t xlen = u16(file, 10);
  ASSERT_EQ(file.substr(12, 2), "RA");
  EXPECT_EQ(u16(file, 16), 1);  // version
  EXPECT_EQ(u16(file, 18), kDictzipChunk);
  const size_t chunks = u16(file, 20);
  ASSERT_EQ(chunks, 4u);
  // The subfield's length is three fixed 2-byte values plus 2 per chunk: 6 + 2 * 4 = 14 for the
  // four chunks here.
  ASSERT_EQ(u16(file, 14), 6 + 2 * chunks);
  // The first chunk's compressed bytes are taken to start right after the extra field; each later
  // one follows the previous chunk's size.
  size_t at = 12 + xlen;
  for (size_t k = 0; k < chunks; ++k) {
    const size_t size = u16(file, 22 + 2 * k);
    // A fresh inflater at the chunk's first byte, fed the chunk alone,
    // answers Z_OK (not the stream's end) and gives exactly its bytes.
    z_stream z{};
    // A window of -15 makes zlib inflate raw deflate data, with no zlib header, which is how
    // chunks are stored in the gzip member.
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out(kDictzipChunk, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // Z_OK rather than Z_STREAM_END shows the chunk ends at a flush point with the stream still
    // open, so the next chunk can start in a new inflater.
    EXPECT_EQ(inflate(&z, Z_PARTIAL_FLUSH), Z_OK) << "chunk " << k;
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    EXPECT_EQ(out, data.substr(k * kDictzipChunk, kDictzipChunk)) << "chunk " << k;
    at += size;
  }
  // Besides chunk-by-chunk access, the whole file must also read back as the original data.
  EXPECT_EQ(ReadDataFile("x.dict.dz", file), data);
}

TEST(DictzipTest, DamagedDataIsRefusedWithTheFileAndTheOffset) {
  TDictzipWriter writer;
  writer.Append(someText(100000));
  const std::string file = writer.Finish();
  std::string flipped = file;
  // XOR with 0x55 changes the byte in the middle of the compressed data. The error must name the
  // file and give an offset.
  flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Expected;
  } kCases[] = {
      {"flipped byte", flipped, "words.dict.dz: offset "},
      {"truncated", file.substr(0, file.size() / 2), "truncated"},
      {"trailing garbage", file + "junk", "data after the end"},
  };
  // Each damaged file must raise EExchange whose message holds the expected words; accepting it
  // counts as a failure.
  for (const auto& c : kCases) {
    try {
      ReadDataFile("words.dict.dz", c.Bytes);
      ADD_FAILURE() << c.Name << ": accepted";
    } catch (const EExchange& e) {
      EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << c.Name << ": " << e.Message();
    }
  }
}

// ---- StarDict

TExchangeDictionary smallDictionary() {
  TExchangeDictionary dic;
  dic.Name = "Small";
  dic.Description = "Two\nlines";
  for (const char* title :
       {"zebra", "Bär", "apple", "Zebra", "bar", "Apple", "ñandú", "New York"}) {
    TExchangeEntry entry;
    entry.Title = title;
    entry.Body = std::string("body of ") + title + "\nsecond line";
    dic.Entries.push_back(entry);
  }
  return dic;
}

TEST(StarDictTest, IdxIsInTheReadersOrderAndEverythingReadsBack) {
  TTempDir dir;
  const TExchangeDictionary dic = smallDictionary();
  WriteStarDict(dic, TBodyKind::Text, dir.Path(), "small");

  const TExchangeDictionary back = ReadStarDict(dir / "small.ifo");
  std::vector<std::string> titles, synonyms;
  for (const TExchangeEntry& e : back.Entries) {
    // A SynonymOf below 0 marks a real entry; otherwise it is the index of the entry the variant
    // points to.
    if (e.SynonymOf < 0) {
      titles.push_back(e.Title);
      EXPECT_EQ(e.Body, "body of " + e.Title + "\nsecond line");
    } else {
      synonyms.push_back(e.Title + "=" + back.Entries[size_t(e.SynonymOf)].Title);
    }
  }
  // ASCII case folded, then bytes: "Apple" before "apple", "bar" before
  // "Bär" (the UTF-8 byte of ä is above every ASCII letter).
  EXPECT_EQ(titles, (std::vector<std::string>{"Apple", "apple", "bar", "Bär", "New York", "Zebra",
                                              "zebra", "ñandú"}));
  // Accents dropped where no title is spelt so, case folded as readers do.
  EXPECT_EQ(synonyms, (std::vector<std::string>{"nandu=ñandú"}));
  EXPECT_EQ(back.Name, "Small");
  // The .ifo holds one value per line, and the description's line break comes back as a space.
  EXPECT_EQ(back.Description, "Two lines");
  const std::string ifo = readAll(dir / "small.ifo");
  // Eight real entries give wordcount=8, the one accent-dropped variant gives synwordcount=1, and
  // text bodies give sametypesequence=m.
  EXPECT_NE(ifo.find("\nwordcount=8\n"), std::string::npos) << ifo;
  EXPECT_NE(ifo.find("\nsynwordcount=1\n"), std::string::npos) << ifo;
  EXPECT_NE(ifo.find("\nsametypesequence=m\n"), std::string::npos) << ifo;
}

struct TStarDictFiles {
  std::string Ifo, Idx, Dict, Syn;
};

// Writes a valid set and reads all four files into memory, so each case damages its own copy.
TStarDictFiles validFiles(const TTempDir& dir) {
  WriteStarDict(smallDictionary(), TBodyKind::Text, dir.Path(), "small");
  return {readAll(dir / "small.ifo"), readAll(dir / "small.idx"), readAll(dir / "small.dict.dz"),
          readAll(dir / "small.syn")};
}

// Replaces the whole value of a key line. The key is found by the newline before it, so a key on
// the .ifo's first line is not matched.
void replaceLine(std::string& ifo, const std::string& key, const std::string& value) {
  const size_t at = ifo.find("\n" + key + "=");
  const size_t end = ifo.find('\n', at + 1);
  ifo.replace(at + 1, end - at - 1, key + "=" + value);
}

TEST(StarDictTest, MalformedFilesAreRefusedNamingTheFile) {
  TTempDir dir;
  const struct {
    const char* Name;
    std::function<void(TStarDictFiles&)> Damage;
    const char* Expected;
  } kCases[] = {
      {"truncated idx",
       [](TStarDictFiles& f) {
         // Cutting 3 bytes leaves the last entry's 8 offset-and-size bytes incomplete. idxfilesize
         // is updated so the size check passes and the parser reaches the truncation.
         f.Idx.resize(f.Idx.size() - 3);
         replaceLine(f.Ifo, "idxfilesize", std::to_string(f.Idx.size()));
       },
       "small.idx: offset "},
      {"title without its end",
       [](TStarDictFiles& f) {
         // "tail" with no NUL after it is a title that never ends. The size is kept consistent
         // again.
         f.Idx += "tail";
         replaceLine(f.Ifo, "idxfilesize", std::to_string(f.Idx.size()));
       },
       "the title has no end"},
      {"offset past the end", [](TStarDictFiles& f) { f.Idx[f.Idx.size() - 8] = '\x7f'; },
       "lies past the end of"},
      {"size past the end", [](TStarDictFiles& f) { f.Idx[f.Idx.size() - 4] = '\x01'; },
       "lies past the end of"},
      {"bad gzip",
       [](TStarDictFiles& f) {
         // Flipping every bit of the byte 12 from the end damages the compressed data; the error
         // names the .dict.dz file.
         f.Dict[f.Dict.size() - 12] = char(f.Dict[f.Dict.size() - 12] ^ 0xFF);
       },
       "small.dict.dz: offset "},
      {"ifo lying about the count", [](TStarDictFiles& f) { replaceLine(f.Ifo, "wordcount", "9"); },
       "small.ifo: wordcount says 9"},
      {"ifo lying about the idx size",
       [](TStarDictFiles& f) { replaceLine(f.Ifo, "idxfilesize", "12"); },
       "small.ifo: idxfilesize says 12"},
      {"synonym of no entry", [](TStarDictFiles& f) { f.Syn[f.Syn.size() - 1] = '\x40'; },
       "small.syn: offset 0: entry index 64"},
      {"not an ifo", [](TStarDictFiles& f) { f.Ifo = "version=2.4.2\n"; },
       "not a StarDict .ifo file"},
      {"unknown version", [](TStarDictFiles& f) { replaceLine(f.Ifo, "version", "1.0"); },
       "unknown version"},
  };
  // In the one-line cases, Idx[size - 8] is the high byte of the last entry's big-endian offset
  // and Idx[size - 4] the high byte of its size, so 0x7f or 0x01 there puts the definition far
  // past the data. The .syn's last byte is the low byte of the one variant's entry index: 0x40
  // makes it 64 with only 8 entries, at offset 0.
  for (const auto& c : kCases) {
    TStarDictFiles files = validFiles(dir);
    c.Damage(files);
    try {
      // The damaged bytes are parsed directly from memory, so no files are rewritten. The paths
      // given only shape the messages.
      ParseStarDict(dir / "small", files.Ifo, files.Idx, dir / "small.dict.dz", files.Dict,
                    files.Syn);
      ADD_FAILURE() << c.Name << ": accepted";
    } catch (const EExchange& e) {
      EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << c.Name << ": " << e.Message();
    }
  }
}

// ---- dictd

TEST(DictdTest, KeysAreLettersDigitsAndBlanksLowerCased) {
  // Keys keep letters, digits and spaces, lower-cased, including ß, Ä and Cyrillic. Punctuation,
  // the ellipsis and the apostrophe vanish, but a leading space stays.
  const struct {
    const char* Headword;
    const char* Key;
  } kCases[] = {{"New York", "new york"},
                {"Straße", "straße"},
                {"ÄRGER", "ärger"},
                {"Дом", "дом"},
                {"(un)fair!", "unfair"},
                {"… aber so läuft's", " aber so läufts"},
                {"00-database-short", "00databaseshort"}};
  for (const auto& c : kCases) EXPECT_EQ(DictdKey(c.Headword), c.Key) << c.Headword;
}

TEST(DictdTest, TitlesAndBodiesReadBackAndTheIndexIsInKeyOrder) {
  TTempDir dir;
  TExchangeDictionary dic = smallDictionary();
  dic.Url = "https://example.org/";
  // "?" has no key at all: no search finds it, but it is not lost.
  for (const char* title : {"Дом", "Haus…", "Straße", "?"}) {
    dic.Entries.push_back(
        {title, std::string("text of ") + title + "\n  indented", TBodyKind::Text});
  }
  WriteDictd(dic, dir.Path(), "small");
  const std::string index = readAll(dir / "small.index");
  std::string previous;
  // Each index line starts with its key, which ends at the first TAB. Keys must never decrease in
  // byte order.
  for (size_t at = 0; at < index.size();) {
    const size_t end = index.find('\n', at);
    const std::string key = index.substr(at, index.find('\t', at) - at);
    EXPECT_LE(previous, key);
    previous = key;
    at = end + 1;
  }
  // The index holds an entry under 00databaseshort besides the dictionary's own. The entry count
  // read back below equals the count written, so the reader does not return it as an entry.
  EXPECT_NE(index.find("00databaseshort\t"), std::string::npos);

  const TExchangeDictionary back = ReadDictd(dir / "small.index");
  EXPECT_EQ(back.Name, "Small");
  EXPECT_EQ(back.Description, "Two\nlines");
  EXPECT_EQ(back.Url, "https://example.org/");
  ASSERT_EQ(back.Entries.size(), dic.Entries.size());
  std::map<std::string, std::string> bodies;
  for (const TExchangeEntry& e : back.Entries) bodies[e.Title] = e.Body;
  // Bodies are matched by title, so the order read back does not matter. The "?" entry, with an
  // empty key, must still come back.
  for (const TExchangeEntry& e : dic.Entries) EXPECT_EQ(bodies[e.Title], e.Body) << e.Title;
}

TEST(DictdTest, AHeadwordFollowedByMoreOnItsLineIsTheTitle) {
  // As the FreeDict databases write them: the index holds the key only.
  const std::string first = "Haus /hˈaʊs/ <n>\nhouse\n";
  const std::string second = "… aber so läuft's halt. /x/\n… but that's the way\n";
  const std::string dict = first + second;
  // Offsets and lengths below 64 are one digit of dictd's base 64.
  auto digit = [](size_t n) {
    // This is dictd's base-64 alphabet: "A" is 0, and digit(n) is one digit for any n below 64.
    return std::string(1, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[n]);
  };
  // The second key starts with a space, as DictdKey gives for a headword starting with "…".
  const std::string index = "haus\tA\t" + digit(first.size()) + "\n aber so läufts halt\t" +
                            digit(first.size()) + "\t" + digit(second.size()) + "\n";
  // The test expects the title to be the start of the first line, up to where its key matches the
  // index key. The rest, without the final newline, is the body, so "." stays in the body.
  const TExchangeDictionary dic = ParseDictd("x.index", index, "x.dict", dict);
  ASSERT_EQ(dic.Entries.size(), 2u);
  EXPECT_EQ(dic.Entries[0].Title, "Haus");
  EXPECT_EQ(dic.Entries[0].Body, "/hˈaʊs/ <n>\nhouse");
  EXPECT_EQ(dic.Entries[1].Title, "… aber so läuft's halt");
  EXPECT_EQ(dic.Entries[1].Body, ". /x/\n… but that's the way");
}

TEST(DictdTest, MalformedIndexLinesAreRefusedWithTheirOffset) {
  const std::string dict = "word\ntext\n";
  const struct {
    const char* Index;
    const char* Expected;
  } kCases[] = {
      {"word\tA\tK\nother\n", "x.index: offset 9: a line without headword"},
      {"word\tA\tK\nother\tA!\tB\n", "x.index: offset 15: offset or length is not"},
      {"word\tA\tZ\n", "x.index: offset 0: the definition of \"word\" (offset 0, length 25)"},
      {"word\tZZZZZZZZZZ\tB\n", "lies past the end of x.dict (10 bytes)"},
  };
  // With A as 0 and K as 10, "word TAB A TAB K" covers all 10 data bytes and is valid. So the
  // first case fails at offset 9, where line two starts, and offset 15 is where "A!" begins. Z is
  // 25, past the 10 bytes.
  for (const auto& c : kCases) {
    try {
      ParseDictd("x.index", c.Index, "x.dict", dict);
      ADD_FAILURE() << c.Index << ": accepted";
    } catch (const EExchange& e) {
      EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message();
    }
  }
}

// ---- tab files

TEST(TabFileTest, EscapesReadBackAndLinesWithoutATabAreRefused) {
  TTempDir dir;
  TExchangeDictionary dic;
  dic.Entries.push_back({"back\\slash", "a\\b\nnew line\ttab", TBodyKind::Text});
  dic.Entries.push_back({"plain", "text", TBodyKind::Text});
  WriteTabFile(dic, dir.Path(), "t");
  // The body's backslash, line break and TAB are escaped, but the title's backslash is written as
  // one backslash.
  EXPECT_EQ(readAll(dir / "t.txt"), "back\\slash\ta\\\\b\\nnew line\\ttab\nplain\ttext\n");
  const TExchangeDictionary back = ReadTabFile(dir / "t.txt");
  ASSERT_EQ(back.Entries.size(), 2u);
  EXPECT_EQ(back.Entries[0].Title, "back\\slash");
  EXPECT_EQ(back.Entries[0].Body, "a\\b\nnew line\ttab");

  try {
    ParseTabFile("t.txt", "a\tb\r\n\nno tab here\n");
    ADD_FAILURE() << "accepted";
  } catch (const EExchange& e) {
    EXPECT_EQ(e.Message(), "t.txt: offset 6: line 3: no TAB between title and body");
  }
  // 0xC3 starts a two-byte UTF-8 sequence but 0x28 is not a continuation byte, so the line is
  // refused.
  EXPECT_THROW(ParseTabFile("t.txt", "\xC3\x28\tbody\n"), EExchange);
}

}  // namespace
