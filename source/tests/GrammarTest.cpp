// The element machines, the grammar of source files and entry sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "dictionary/BodyCodec.h"
#include "source/Parser.h"
#include "source/tests/TestUtil.h"

namespace {

// Writes the given bytes to a new file in the system temp directory and removes it when the object
// is destroyed, so each case parses a real file; the process id and a running counter keep the
// names apart.
struct TTempFile {
  explicit TTempFile(const std::string& bytes) {
    path = std::filesystem::temp_directory_path() / ("grammar_test_" + std::to_string(::getpid()) +
                                                     "_" + std::to_string(counter++) + ".qds");
    // Binary mode keeps CR LF pairs exactly as written; the stream is a temporary, so it is
    // flushed and closed before the constructor returns and the parser can open the file.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The file lives as long as the object, so a parser must be done with the path before its
  // TTempFile goes out of scope.
  ~TTempFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
  // One counter for all instances; each new file takes the next value, so names never repeat
  // within a run.
  static inline int counter = 0;
};

// Collects the entries the file parser reports, in the order reported, so tests can check titles
// and bodies by index; Entry has the signature that TEntryEvent::Of binds.
struct TEntries {
  std::vector<std::pair<std::u16string, std::u16string>> list;
  void Entry(const std::u16string& title, const std::u16string& body) {
    list.emplace_back(title, body);
  }
};

// One source piece and the body the parser must give for it; a brace list such as {1, 4, 1} is
// built from char16_t units: the element's code, its value, and the code again.
struct TBodyCase {
  const char* source;  // UTF-8
  std::u16string body;
};

// Some roman spellings give 255 ('iv', ' IV', 'XIX') while 'IXX' gives 19 and 'IXXX' 29. Numbers
// take $, 0x or X hex prefixes and leading blanks. A closing tag may use another spelling of the
// same element (<rm>…</rom>). A blank next to an element is dropped unless written as \_. A typed
// line break folds into a blank, and only \n gives CR.
TEST(SourceElements, BodyValues) {
  const TBodyCase cases[] = {
      {"<rom>IV</rom>", {1, 4, 1}},
      {"<rom>iv</rom>", {1, 255, 1}},
      {"<rom> IV</rom>", {1, 255, 1}},
      {"<rom>XIX</rom>", {1, 255, 1}},
      {"<rom>IXX</rom>", {1, 19, 1}},
      {"<rom>IXXX</rom>", {1, 29, 1}},
      {"<rom>XXX</rom>", {1, 30, 1}},
      {"<rom>0</rom>", {1, 0, 1}},
      {"<rm>II</rom>", {1, 2, 1}},
      {"<dot>3</dot>", {2, 3, 2}},
      {"<d>$1F</d>", {2, 31, 2}},
      {"<d>0x10</d>", {2, 16, 2}},
      {"<d>X10</d>", {2, 16, 2}},
      {"<d>  7</d>", {2, 7, 2}},
      {"<d>0</d>", {2, 0, 2}},
      {"<d>255</d>", {2, 255, 2}},
      {"<d>42</d>", {2, 42, 2}},
      {"<b>09</b>", {3, 9, 3}},
      {"<bracket>5</b>", {3, 5, 3}},
      {"<letter></letter>", {4, 4}},
      {"<l> </l>", {4, 4}},
      {"<l>a</l>", {4, u'a', 4}},
      {"<gram>n</gram>", u"\x06n\x06"},
      {"word <gram>n</gram> next", u"word\x06n\x06next"},
      {"word\\_<gram>n</gram>", u"word \x06n\x06"},
      {"<gn>m</gn><sg>pl</sg><s>bot.</s><r>see  also</r>",
       u"\x05m\x05\x07pl\x07\x08"
       u"bot.\x08\x09see also\x09"},
      {"<tl>to be</tl> x", u"to bex"},
      {"<sm>a <g>n</g> <l>b</l></sm> <p>bUk</p>",
       u"\x0b"
       u"a\x06n\x06\x04"
       u"b\x04\x0b\x0c"
       u"bUk\x0c"},
      {"<p>\xC9\xAA \xCB\x88\xC3\xA6</p>", u"\x0cI Kx\x0c"},  // IPA typed in the source view
      {"<p>\\_a\\_</p>", u"\x0c a \x0c"},
      {"<g>\xD1\x81\xD1\x83\xD1\x89</g> \xD1\x81\xD0\xBE\xD0\xB1\xD0\xB0\xD0\xBA\xD0\xB0",
       u"\x06\u0441\u0443\u0449\x06\u0441\u043e\u0431\u0430\u043a\u0430"},
      {"<g>n</g> tail", u"\x06n\x06tail"},
      {"a\r\nb\\nc", u"a b\rc"},
      {"", u""},
  };
  for (const TBodyCase& c : cases) {
    // Each source is converted to wide text before parsing, and it is printed with any failure so
    // the case is named.
    EXPECT_EQ(ParseBody(U(c.source)), c.body) << c.source;
    // What the parser gives, the service stores.
    EXPECT_NO_THROW(WideToStored(1033, 1049, c.body)) << c.source;
  }
}

// What the stored form cannot hold is refused where it is written, with the
// row and column of the text piece or tag.
TEST(SourceElements, WhatNoBodyCanHoldIsASourceError) {
  // Row and column are where the error starts. For a text piece that is its first character, for
  // example column 3 after '<p>' or '<d>'. For a misplaced tag it is the tag's '<': in '<sm>a
  // <p>', that is column 6.
  struct TCase {
    std::u16string source;
    const char* message;
    int32_t row, col;  // 0-based
  };
  // Numbers are refused outside 0..255 whether written in decimal or hex. Phonetic text refuses
  // the \n escape and characters it has no code for. A phonetic element inside <sm> is refused as
  // a tag. In the second case, the CR LF moves the error to row 1.
  const TCase cases[] = {
      {u"<p>\\n</p><d>15</d> x", "Line break not available here.", 0, 3},
      {u"a\r\nb <p>bU\\nk</p>", "Line break not available here.", 1, 5},
      {u"<p>\u025b</p>", "Character U+025B not available here.", 0, 3},
      {u"<p>b\u20ack</p>", "Character U+20AC not available here.", 0, 3},
      {u"<d>256</d>", "'256' is not a number from 0 to 255", 0, 3},
      {u"<d>-1</d>", "'-1' is not a number from 0 to 255", 0, 3},
      {u"x <b>$10000</b>", "'$10000' is not a number from 0 to 255", 0, 5},
      {u"<b>65537</b>", "'65537' is not a number from 0 to 255", 0, 3},
      {u"<sm>a <p>bUk</p></sm>", "This Tag not available here.", 0, 6},
  };
  for (const TCase& c : cases) {
    // CatchParser hands back the EParser the lambda throws, so its message and start position can
    // be checked.
    EParser e = CatchParser([&] { ParseBody(c.source); });
    EXPECT_EQ(Bare(e), c.message) << WideToUtf8(c.source);
    EXPECT_EQ(e.StartRow, c.row) << WideToUtf8(c.source);
    EXPECT_EQ(e.StartCol, c.col) << WideToUtf8(c.source);
  }
  // The first input of the fuzz target that found the line break (code-page
  // bytes, Arabic titles, Japanese bodies).
  TBodyParser bytes(1025, std::string("<p>\\n</p><d>$F</d>"), 1041);
  // A byte-source parser with other title and body languages must refuse the same escaped line
  // break in phonetic text.
  EXPECT_EQ(Bare(CatchParser([&] { bytes.Parse(); })), "Line break not available here.");
}

// After a failure, Value holds what finished elements and text gave before the failing element.
// Nothing of that element stays, even when the failure is in an element nested inside it. The last
// case ends inside unclosed tags and still keeps only the finished reference.
TEST(SourceElements, AFailedElementLeavesNothingOfItselfInTheBody) {
  // What the body held before the element that failed, however deep the
  // failure lies.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"a <g>n</g> b <d>x</d>",
       u"a\x06n\x06"
       u"b"},
      {u"a <sm>s <g>n</g> <d>1</d></sm>", u"a"},
      {u"x <sm>y <l>ab</l></sm>", u"x"},
      {u"a <p>\\n</p>", u"a"},
      {u"<r>c</r><sm>s <tl>t",
       u"\x09"
       u"c\x09"},
  };
  for (const auto& [source, value] : cases) {
    // The parser is kept outside the lambda so its Value can be read after the exception.
    TBodyParser parser(1033, source, 1049);
    // The error itself is not checked here, only what remains in the body.
    CatchParser([&] { parser.Parse(); });
    EXPECT_EQ(parser.Value(), value) << WideToUtf8(source);
  }
}

TEST(SourceElements, BytesAreReadInTheLanguagesCodePages) {
  // Body 1049 (1251): "\xF1\xEE\xE1" is "соб"; the reference is in the title
  // language 1033 (1252): "\xE9" is "é".
  TBodyParser p(1033, std::string("\xF1\xEE\xE1 <r>caf\xE9</r>"), 1049);
  p.Parse();
  // The blank before <r> is dropped, so the reference marker follows the decoded body text
  // directly.
  EXPECT_EQ(p.Value(),
            u"\u0441\u043e\u0431\x09"
            u"caf\u00e9\x09");
}

// Element markers use codes below 0x20, as these tests show. Decoding printable bytes must never
// produce one, or ordinary text would be read as element structure.
TEST(SourceElements, CodePagesNeverYieldElementCodes) {
  // Every byte above the blanks, in single- and double-byte code pages.
  std::string bytes;
  // The loop starts above the blank so no trimming or folding applies, and it skips '<' and '\\',
  // the only printable bytes with meaning in source, so the whole run is one text piece.
  for (int b = 0x21; b < 0x100; ++b) {
    if (b != '<' && b != '\\') bytes.push_back(char(b));
  }
  // Titles stay in 1033 and only the body language changes, so every byte goes through that
  // language's code page.
  for (int32_t language : {1033, 1049, 1041, 1042, 2052, 1028, 1025}) {
    TBodyParser p(1033, bytes, language);
    p.Parse();
    for (char16_t c : p.Value()) EXPECT_GE(c, 0x20) << language;
  }
}

// Header integers take decimal with an optional sign, hex with a $, 0x or x prefix, and leading
// blanks. Hex is read as 32 bits, so $FFFFFFFF gives -1, while decimal must fit in int32.
TEST(SourceHeader, NumbersAndBooleans) {
  const std::pair<const char*, int32_t> numbers[] = {
      {"1033", 1033},
      {"$409", 1033},
      {"0x409", 1033},
      {"x409", 1033},
      {"  1033", 1033},
      {"+7", 7},
      {"-7", -7},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
  };
  for (auto [text, value] : numbers) {
    // Each value sits in a minimal file, so its header tag is the file's only content.
    TTempFile f(std::string("<dictionary><info><titlelangid>") + text +
                "</titlelangid></info></dictionary>");
    TFileParser p(f.path.string());
    p.Parse();
    EXPECT_EQ(p.TitleLangId(), value) << text;
  }
  // Refused values include a trailing line break, empty text, trailing letters, decimal one past
  // INT32_MAX, a bare prefix, an inner blank and a doubled sign.
  for (const char* text : {"1033\r\n", "", "12a", "2147483648", "$", "0x", "1 2", "--1"}) {
    TTempFile f(std::string("<dictionary><info><bodylangid>") + text +
                "</bodylangid></info></dictionary>");
    TFileParser p(f.path.string());
    EParser e = CatchParser([&] { p.Parse(); });
    // The line feed of a line break is not part of the text.
    std::string raw = text;
    // For "1033\r\n" the message is expected to quote "1033\r".
    if (raw.ends_with("\r\n")) raw.pop_back();
    EXPECT_EQ(Bare(e), Format("'%s' is not a valid integer value", raw.c_str())) << text;
  }
  // 'True', 'TRUE' and 't' read as true; 'yes', empty text and ' t' with a leading blank read as
  // false, without an error.
  const std::pair<const char*, bool> flags[] = {{"True", true}, {"t", true}, {"TRUE", true},
                                                {"yes", false}, {"", false}, {" t", false}};
  for (auto [text, value] : flags) {
    // Both flags get the same text in each case, so the two accessors must agree.
    TTempFile f(std::string("<dictionary><info><protected>") + text + "</protected><compressed>" +
                text + "</compressed></info></dictionary>");
    TFileParser p(f.path.string());
    p.Parse();
    EXPECT_EQ(p.Protected(), value) << text;
    EXPECT_EQ(p.Compressed(), value) << text;
  }
}

// A file with no dictionary parses without error and leaves every header field at its default:
// empty names, language 0 and false.
TEST(SourceFile, EmptyFileLeavesTheHeaderEmpty) {
  TTempFile f("");
  TFileParser p(f.path.string());
  p.Parse();
  EXPECT_EQ(p.FileName(), "");
  EXPECT_EQ(p.Name(), "");
  EXPECT_EQ(p.TitleLangId(), 0);
  EXPECT_EQ(p.BodyLangId(), 0);
  EXPECT_FALSE(p.Protected());
}

TEST(SourceFile, TwoDictionariesHeaderValuesAndEntries) {
  // Text outside <dictionary> is ignored, and header text is trimmed at both ends. A later <info>
  // overwrites only the fields it gives: Name becomes "Second", while FileName and both languages
  // stay from the first dictionary.
  const std::string source =
      "Any text before the dictionary is ignored.\r\n"
      "<dictionary>\r\n"
      "<info><filename> first.dic </filename><name>First  name</name>"
      "<titlelangid>1033</titlelangid><bodylangid>1049</bodylangid></info>\r\n"
      "<data>\r\n"
      "<entry><title>caf\xE9</title><body><g>n</g> \xEA\xEE\xF4\xE5</body></entry>\r\n"
      "<entry><body>no title</body></entry>\r\n"
      "<entry><title>only title</title></entry>\r\n"
      "</data></dictionary>\r\n"
      "between\r\n"
      "<dictionary><info><name>Second</name><description>d\\_e</description>"
      "<shortname>S</shortname><protected>t</protected></info>"
      "<data><entry><body>x</body><title>last</title></entry></data></dictionary>\r\n"
      "trailing text";
  TTempFile f(source);
  TFileParser p(f.path.string());
  TEntries entries;
  // The parser calls the bound member once for each <entry>, four times here.
  p.OnEntry() = TEntryEvent::Of<&TEntries::Entry>(&entries);
  p.Parse();
  EXPECT_EQ(p.FileName(), "first.dic");
  EXPECT_EQ(p.Name(), "Second");  // the last occurrence wins
  EXPECT_EQ(p.ShortName(), "S");
  // In header text, \_ becomes a blank.
  EXPECT_EQ(p.Description(), "d e");
  EXPECT_EQ(p.TitleLangId(), 1033);
  EXPECT_EQ(p.BodyLangId(), 1049);
  EXPECT_TRUE(p.Protected());
  ASSERT_EQ(entries.list.size(), 4u);
  EXPECT_EQ(entries.list[0].first, u"caf\u00e9");
  // The first entry's bytes are decoded with the languages its own dictionary's header set before
  // <data>.
  EXPECT_EQ(entries.list[0].second, u"\x06n\x06\u043a\u043e\u0444\u0435");
  // Each entry reports only its own title and body.
  EXPECT_EQ(entries.list[1].first, u"");
  EXPECT_EQ(entries.list[1].second, u"no title");
  EXPECT_EQ(entries.list[2].first, u"only title");
  EXPECT_EQ(entries.list[2].second, u"");
  // Title and body may come in either order within an entry.
  EXPECT_EQ(entries.list[3].first, u"last");
  EXPECT_EQ(entries.list[3].second, u"x");
}

// A tag is allowed only inside its own parent. <info> outside <dictionary>, <title> directly in
// <dictionary>, an element inside a title, a nested <body>, a closing tag that does not match, and
// an element tag in header text all give the same message. An end of file inside an open tag names
// that tag.
TEST(SourceFile, NestingErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"<info></info>", "This Tag not available here."},
      {"<dictionary><title>x</title></dictionary>", "This Tag not available here."},
      {"<dictionary><info></dictionary>", "This Tag not available here."},
      {"<dictionary><data><entry><title><g>n</g></title></entry></data></dictionary>",
       "This Tag not available here."},
      {"<dictionary><data><entry><body><body></body></body></entry></data></dictionary>",
       "This Tag not available here."},
      {"<dictionary><grammar></grammar></dictionary>", "This Tag not available here."},
      {"<dictionary><data>", "Tag <data> not finished."},
      {"<dictionary><info><name>x", "Tag <name> not finished."},
      {"<dictionary><info><name>x<g>", "This Tag not available here."},
  };
  for (auto [source, message] : cases) {
    TTempFile f(source);
    TFileParser p(f.path.string());
    EParser e = CatchParser([&] { p.Parse(); });
    EXPECT_EQ(Bare(e), message) << source;
  }
}

TEST(SourceFile, LanguagesApplyFromTheEndOfTheHeader) {
  // Before the header, text is read in the user's code page; after it, in the
  // languages of the header (titles 1252, bodies 1251).
  const std::string source =
      "<dictionary><data><entry><title>a</title><body>\xE9</body></entry></data>"
      "<info><titlelangid>1033</titlelangid><bodylangid>1049</bodylangid></info>"
      "<data><entry><title>\xE9</title><body>\xE9</body></entry></data></dictionary>";
  TTempFile f(source);
  TFileParser p(f.path.string());
  TEntries entries;
  p.OnEntry() = TEntryEvent::Of<&TEntries::Entry>(&entries);
  p.Parse();
  // The entry before the header is reported too; only the count matters for it.
  ASSERT_EQ(entries.list.size(), 2u);
  // After the header the same byte decodes differently: through 1252 in the title and through 1251
  // in the body.
  EXPECT_EQ(entries.list[1].first, u"\u00e9");
  EXPECT_EQ(entries.list[1].second, u"\u0439");
}

// An unknown language fails in code-page conversion, not in the grammar. The error must come as a
// plain Exception with no position; an EParser fails the test.
TEST(SourceFile, ConversionErrorsAreNotPositioned) {
  TTempFile f(
      "<dictionary><info><bodylangid>9999</bodylangid></info>"
      "<data><entry><body>x</body></entry></data></dictionary>");
  TFileParser p(f.path.string());
  try {
    p.Parse();
    FAIL() << "no error";
  } catch (const EParser&) {
    FAIL() << "positioned";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Cannot convert Locale to Codepage"), std::string::npos)
        << e.Message();
  }
}

// The entry callback parses a body with its own TBodyParser while the file parser is midway
// through its input. Both must finish with correct results, so the two must not share parsing
// state.
TEST(SourceParsers, TwoParsersAtOnceKeepTheirOwnMachines) {
  TTempFile f(
      "<dictionary><data><entry><title>one</title><body>b1</body></entry>"
      "<entry><title>two</title><body>b2</body></entry></data></dictionary>");
  TFileParser file(f.path.string());
  struct TSink {
    std::vector<std::u16string> seen;
    void Entry(const std::u16string& title, const std::u16string& body) {
      // An entry preview parsed while the file is being read.
      TBodyParser preview(1033, u"<g>n</g> x", 1049);
      preview.Parse();
      seen.push_back(title + u"|" + body + u"|" + preview.Value());
    }
  } sink;
  file.OnEntry() = TEntryEvent::Of<&TSink::Entry>(&sink);
  file.Parse();
  ASSERT_EQ(sink.seen.size(), 2u);
  EXPECT_EQ(sink.seen[1], u"two|b2|\x06n\x06x");
}

// Parses the sample dictionary from the source tree (DICORUM_SOURCE_DIR comes from the build).
// Without the file the test is skipped rather than failed.
TEST(SourceParsers, SampleFileParses) {
  const auto sample = std::filesystem::path(DICORUM_SOURCE_DIR) / "doc/sample/sample.qds";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no sample dictionary";
  TFileParser p(sample.string());
  TEntries entries;
  p.OnEntry() = TEntryEvent::Of<&TEntries::Entry>(&entries);
  p.Parse();
  EXPECT_EQ(p.TitleLangId(), 1033);
  EXPECT_EQ(p.BodyLangId(), 1049);
  EXPECT_GT(entries.list.size(), 100u);
  EXPECT_EQ(entries.list[0].first, u"able");
}

}  // namespace
