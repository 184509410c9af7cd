// Streams, tag reader, escapes and the positioned errors of the parse engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "source/CharStream.h"
#include "source/Parser.h"
#include "source/SourceTags.h"
#include "source/tests/TestUtil.h"

namespace {

// Writes the given bytes to a temporary file and removes it when the object goes out of scope, so
// each file parse reads exactly the bytes of its case.
struct TTempFile {
  explicit TTempFile(const std::string& bytes) {
    // The process id and a counter shared by every instance make each name unique. Two files in
    // one test, or in parallel test processes, never share a path.
    path = std::filesystem::temp_directory_path() /
           ("source_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".qds");
    // Binary mode keeps CR, LF and CR LF exactly as the case spells them, so line-break counting
    // is tested on the raw bytes.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TTempFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
  static inline int counter = 0;
};

// Row and column (1-based, as in the message) of the unknown tag "<x>".
struct TRowCase {
  const char* text;
  int row;
  int col;
};

// Each text ends with the unknown tag "<x>", so the reported position is where that tag starts. CR
// LF, lone LF and lone CR each count one row, and two CRs in a row count two.
TEST(SourcePositions, LineBreaksOfEveryKindCountOneRow) {
  const TRowCase cases[] = {
      {"ab<x>", 1, 3},         {"a\r\nb<x>", 2, 2},
      {"a\nb<x>", 2, 2},       {"a\rb<x>", 2, 2},
      {"a\r\n\r\nb<x>", 3, 2}, {"a\n\nb<x>", 3, 2},
      {"a\n\r\nbc<x>", 3, 3},  {"\r\n<x>", 2, 1},
      {"a\r\rb<x>", 3, 2},     {"<g>n</g>\r\n  <x>", 2, 3},
  };
  for (const TRowCase& c : cases) {
    // The message shows 1-based row and column, while StartRow and StartCol below are 0-based. For
    // "a\n\r\nbc<x>" the LF and then the CR LF pair make row 3, column 3.
    const std::string expected = Format("Unknown Tag.\r\nRow: %d  Col: %d\r\n", c.row, c.col);
    // Wide text of the editor, bytes of a code page, and a source file.
    EParser wide = CatchParser([&] { ParseBody(U(c.text)); });
    EXPECT_EQ(wide.Message(), expected) << c.text;
    EXPECT_EQ(wide.StartRow, c.row - 1) << c.text;
    EXPECT_EQ(wide.StartCol, c.col - 1) << c.text;
    EParser bytes = CatchParser([&] {
      // The same bytes are parsed as narrow text, with the title and body locales given as
      // numbers.
      TBodyParser p(1033, std::string(c.text), 1049);
      p.Parse();
    });
    EXPECT_EQ(bytes.Message(), expected) << c.text;
    // Cases holding "<g>" are checked only as body text; the rest are also written to a file and
    // parsed from it.
    if (std::string_view(c.text).find("<g>") != std::string_view::npos) continue;
    TTempFile file(c.text);
    EParser fromFile = CatchParser([&] {
      TFileParser p(file.path.string());
      p.Parse();
    });
    EXPECT_EQ(fromFile.Message(), expected) << c.text;
  }
}

TEST(SourcePositions, TextErrorReportsItsPieceStartAndEnd) {
  // The piece "x1" + line break starts on row 3, column 5 (0-based).
  const std::u16string text = u"\r\n\r\n\r\n<dot>x1\r\n</dot>";
  EParser e = CatchParser([&] { ParseBody(text); });
  // The message shows the CR LF pair of the piece as the single CR it reads as.
  EXPECT_EQ(e.Message(), "'x1\r' is not a valid integer value\r\nRow: 4  Col: 6\r\n");
  EXPECT_EQ(e.StartRow, 3);
  EXPECT_EQ(e.StartCol, 5);
  EXPECT_EQ(e.EndRow, 3);
  // EndCol 7 is the column of that CR, still on the row where the piece starts.
  EXPECT_EQ(e.EndCol, 7);
  EXPECT_EQ(e.StartPos, 11);
  // x, 1, CR and LF sit at positions 11 to 14, so EndPos 15 lies just past the LF, where "</dot>"
  // begins.
  EXPECT_EQ(e.EndPos, 15);
}

TEST(SourcePositions, UnfinishedElementPointsAtTheEndOfTheText) {
  EParser e = CatchParser([] { ParseBody(u"<gram>n\r\nabc"); });
  EXPECT_EQ(e.Message(), "Tag <gram> not finished.\r\nRow: 2  Col: 4\r\n");
  // "<gram>" is 6 characters, "n" 1, CR LF 2 and "abc" 3, so position 12 is the end of the text,
  // matching row 2, column 4.
  EXPECT_EQ(e.StartPos, 12);
  EXPECT_EQ(e.EndPos, 12);
}

struct TErrorCase {
  const char* text;
  const char* message;
};

TEST(SourceTags, TagErrors) {
  const TErrorCase cases[] = {
      {"< gram>n</gram>", "Unknown Tag."},
      {"<abcdefghijklmn", "Tag Absent."},
      {"<abcdefghijklm>", "Unknown Tag."},
      {"<abcdefghijklmnopq> and more text after it", "Tag Absent."},
      {"<abcdefghijklm> and more text after it", "Unknown Tag."},
      {"<g\x01ram> and more text after it", "Unknown Tag."},
      {"<\x0fg>n</g> and more text after it", "Unknown Tag."},
      {"<GrAm>n</gRaM> <d>1</d>", ""},
      {"<gr\ram>", "Invalid Tag."},
      {"<gr\nam>", "Invalid Tag."},
      {"a <gram", "Invalid Tag."},
      {"<grammar>", "This Tag not available here."},
      {"</gram>", "This Tag not available here."},
      {"<body>x</body>", "This Tag not available here."},
      {"<title>x</title>", "This Tag not available here."},
      {"<dictionary>", "This Tag not available here."},
      {"<gram>n", "Tag <gram> not finished."},
      {"<g>n", "Tag <gram> not finished."},
      {"<gram>n</ref>", "This Tag not available here."},
      {"<gram><ref>x</ref></gram>", "This Tag not available here."},
      {"<sample>a<sample>b</sample></sample>", "This Tag not available here."},
      {"<sample><rom>I</rom></sample>", "This Tag not available here."},
      {"\\\\<rom>I</rom>", "This Tag not available here."},
      {"<letter>ab</letter>", "Only one char available here."},
      {"<dot>x</dot>", "'x' is not a valid integer value"},
      {"<bracket></bracket>", "'' is not a valid integer value"},
  };
  for (const TErrorCase& c : cases) {
    // An empty message marks a text that must parse without error, such as the mixed-case tags.
    if (*c.message == 0) {
      EXPECT_NO_THROW(ParseBody(U(c.text))) << c.text;
      continue;
    }
    // Bare strips the position so that only the text of each error is compared. "<g>n" shows that
    // the unfinished-tag message names the long spelling.
    EParser e = CatchParser([&] { ParseBody(U(c.text)); });
    EXPECT_EQ(Bare(e), c.message) << c.text;
  }
}

TEST(SourceTags, SpellingsAreFoundWholeAndCaseInsensitive) {
  EXPECT_EQ(FindTag(std::string_view("<title>")), 27);
  EXPECT_EQ(FindTag(std::string_view("<TITLE>")), 27);
  EXPECT_EQ(FindTag(std::u16string_view(u"</Phonetic>")), 54);
  EXPECT_EQ(FindTag(std::u16string_view(u"<p>")), 53);
  // A blank inside the brackets or a missing '>' finds no tag, and code 0 stands for "not found".
  EXPECT_EQ(FindTag(std::string_view("< title>")), 0);
  EXPECT_EQ(FindTag(std::string_view("<title")), 0);
  EXPECT_EQ(FindTag(std::u16string_view(u"<titl\u00e9>")), 0);
  EXPECT_EQ(TagText(43, true), "<gram>");
  EXPECT_EQ(TagText(44, false), "</g>");
  EXPECT_EQ(TagText(1, false), "");
  // Every row of the table is found by its own spelling, and the longest
  // spelling has 14 characters.
  size_t longest = 0;
  for (const TTagRec& row : TagTable) {
    EXPECT_EQ(FindTag(std::string_view(row.Text)), row.Code) << row.Text;
    longest = std::max(longest, std::string_view(row.Text).size());
  }
  // The longest table spelling equals MaxTagLength, so the tag reader's length bound matches the
  // table.
  EXPECT_EQ(longest, size_t(MaxTagLength));
  // Opening and closing tags of either spelling, in any case, render as the same control character
  // around the text.
  EXPECT_EQ(ParseBody(u"<GRAM>n</G>"), std::u16string(u"\x06n\x06"));
}

TEST(SourceText, UnescapeNormalisesPieces) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a  b  ", "a b"},
      {"a\t\r\n b", "a b"},
      {"a\\_ b", "a b"},
      {"\\_\\_x", "  x"},
      {"\\\\", "\\"},
      {"\\<rom\\>", "<rom>"},
      {"\\n  x", "\rx"},
      {"a\\n\r\n\\_b", "a\r b"},
      {"abc\\", "abc"},
      {"abc\\ ", "abc"},
      {"a\\qb", "ab"},
      {"\t\r\n", ""},
      {"\x80 \xff", "\x80 \xff"},
  };
  // Runs of blanks and line breaks collapse to one space and are trimmed at both ends. Whitespace
  // beside an escaped "\n" is dropped, an unknown escape or a trailing backslash gives nothing,
  // and bytes above 0x7F pass through.
  for (const auto& [in, out] : cases) EXPECT_EQ(Unescape(std::string_view(in)), out) << in;
  EXPECT_EQ(ParseBody(u"\\<rom> x \\>"), u"<rom> x >");
}

TEST(SourceText, LexemeHoldsAtMost32768Characters) {
  EXPECT_EQ(ParseBody(std::u16string(32768, u'a')).size(), 32768u);
  EParser e = CatchParser([] { ParseBody(std::u16string(32769, u'a')); });
  EXPECT_EQ(Bare(e), "Lexeme too large. May be error.");
  // The buffer is reused: many pieces of moderate size are fine.
  std::u16string many;
  // Eight pieces of 30000 characters make 240000 in all, which is fine because the limit applies
  // to each piece, not to the whole text.
  for (int i = 0; i < 8; ++i) many += std::u16string(30000, u'b') + u"<g>n</g>";
  EXPECT_NO_THROW(ParseBody(many));
}

struct TProgressLog {
  std::vector<std::pair<int32_t, int32_t>> calls;
  int32_t abortAt = -1;
  void OnProgress(void*, int32_t position, int32_t size, bool& abort) {
    calls.emplace_back(position, size);
    // Setting abort on the chosen position lets a test stop the parse at a known report.
    if (position == abortAt) abort = true;
  }
};

TEST(SourceStreams, ProgressMaskAndReports) {
  const std::pair<int32_t, int32_t> masks[] = {{0, 1},     {100, 1},   {250, 1},   {350, 3},
                                               {1600, 15}, {1700, 15}, {3300, 31}, {6500, 63}};
  // In each row mask+1 is the largest power of two not above size/100, never below 2. For 1700
  // that is 16, so the mask is 15.
  for (auto [size, mask] : masks) {
    TStringCharStream s(std::string(size_t(size), 'a'));
    EXPECT_EQ(s.ProgressMask, mask) << size;
  }
  TProgressLog log;
  TStringCharStream empty(std::string{});
  empty.OnProgress = TParseProgressEvent::Of<&TProgressLog::OnProgress>(&log);
  char16_t ch;
  EXPECT_FALSE(empty.GetChar(ch));
  EXPECT_FALSE(empty.NextChar(ch));
  // An empty stream reports once for each of the two failed reads, with position and size both 0.
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[0], std::make_pair(0, 0));

  log.calls.clear();
  TStringCharStream s(std::string(1000, 'a'));  // mask 7
  s.OnProgress = TParseProgressEvent::Of<&TProgressLog::OnProgress>(&log);
  int n = 0;
  while (s.NextChar(ch)) {
    ++n;
    s.Mark();
  }
  EXPECT_EQ(n, 1000);
  // Positions 0, 8, …, 992 give 125 reports, and the end at 1000 makes 126.
  ASSERT_EQ(log.calls.size(), 126u);  // every 8th position, then the end
  EXPECT_EQ(log.calls[1], std::make_pair(8, 1000));
  EXPECT_EQ(log.calls.back(), std::make_pair(1000, 1000));
}

TEST(SourceStreams, ProgressAbortEndsTheParseSilently) {
  std::string source = "<dictionary><data>";
  for (int i = 0; i < 200; ++i) source += "<entry><title>w</title><body>b</body></entry>\r\n";
  source += "</data></dictionary>";
  TTempFile file(source);
  TFileParser parser(file.path.string());
  TProgressLog log;
  // Aborting at the first report makes Parse raise EAbort rather than an EParser, so no parse
  // error is shown.
  log.abortAt = 0;
  parser.OnProgress = TParseProgressEvent::Of<&TProgressLog::OnProgress>(&log);
  EXPECT_THROW(parser.Parse(), EAbort);
  ASSERT_FALSE(log.calls.empty());
  // The total reported is the file's byte size.
  EXPECT_EQ(log.calls[0].second, int32_t(source.size()));
}

TEST(SourceStreams, EveryProgressPositionOfAFileIsReported) {
  std::string source = "<dictionary><data>";
  for (int i = 0; i < 3000; ++i)
    source += "<entry><title>w" + std::to_string(i) + "</title><body><g>n</g> b</body></entry>\r\n";
  source += "</data></dictionary>";
  TTempFile file(source);
  TFileParser parser(file.path.string());
  TProgressLog log;
  parser.OnProgress = TParseProgressEvent::Of<&TProgressLog::OnProgress>(&log);
  parser.Parse();
  const int32_t size = int32_t(source.size());
  const int32_t step = TStringCharStream(source).ProgressMask + 1;
  // A step above 2 keeps this check from passing trivially on a mask that covers every position.
  ASSERT_GT(step, 2);
  std::vector<bool> seen(size_t(size / step + 1), false);
  for (auto [position, total] : log.calls) {
    EXPECT_EQ(total, size);
    if (position == size) continue;
    // Every report short of the end falls on a multiple of the step, and each multiple must appear
    // at least once.
    ASSERT_EQ(position % step, 0) << position;
    seen[size_t(position / step)] = true;
  }
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << i * step;
  EXPECT_EQ(log.calls.back().first, size);
}

TEST(SourceStreams, FileStreamPutsBackAcrossABlockBoundary) {
  std::string bytes(40000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 23);
  TTempFile file(bytes);
  TFileCharStream s(file.path.string());
  EXPECT_EQ(s.Size, 40000);
  char16_t ch;
  // kBlockSize+1 reads end on the first character of the second block, which is byte 16384 of the
  // file.
  for (int i = 0; i <= TFileCharStream::kBlockSize; ++i) ASSERT_TRUE(s.GetChar(ch));
  EXPECT_EQ(ch, char16_t(bytes[16384]));
  // Two put-backs step back over the block boundary into the first block, so the next read must
  // give byte 16383 again.
  s.PutBack();
  s.PutBack();
  for (size_t i = 16383; i < bytes.size(); ++i) {
    ASSERT_TRUE(s.GetChar(ch));
    ASSERT_EQ(ch, char16_t(static_cast<unsigned char>(bytes[i]))) << i;
  }
  EXPECT_FALSE(s.GetChar(ch));
}

TEST(SourceStreams, TagsAcrossBlockBoundariesParse) {
  // Pad so that tags straddle the block boundaries at various offsets.
  for (size_t pad : {16380u, 16383u, 16384u, 16385u, 32760u}) {
    std::string source(pad, ' ');
    source += "<dictionary><data><entry><title>cat</title><body><g>n</g> kat</body></entry>";
    source += "</data></dictionary>";
    TTempFile file(source);
    TFileParser p(file.path.string());
    std::vector<std::u16string> got;
    struct TSink {
      std::vector<std::u16string>* out;
      void Entry(const std::u16string& t, const std::u16string& b) { out->push_back(t + u"|" + b); }
    } sink{&got};
    p.OnEntry() = TEntryEvent::Of<&TSink::Entry>(&sink);
    p.Parse();
    ASSERT_EQ(got.size(), 1u) << pad;
    // The blank between "</g>" and "kat" is trimmed, whatever block boundary falls near the tags.
    EXPECT_EQ(got[0], u"cat|\x06n\x06kat") << pad;
  }
}

TEST(SourceStreams, TextPiecesAcrossBlockBoundariesKeepTheirUnitsAndPositions) {
  // The block boundary falls at every point of a piece with line breaks of
  // both kinds and an escape: before it, inside it, between CR and LF.
  const std::string title = "ca\nt \r\nd\\_og";
  const std::string head = "<dictionary><data><entry><title>";
  for (size_t k = 0; k <= title.size(); ++k) {
    // The padding puts the block boundary just before character k of the title. k=0 puts it before
    // the title and k equal to the title's size puts it after the title.
    const size_t pad = size_t(TFileCharStream::kBlockSize) - head.size() - k;
    TTempFile file(std::string(pad, ' ') + head + title + "</title></entry></data></dictionary>");
    TFileParser p(file.path.string());
    std::u16string got;
    struct TSink {
      std::u16string* out;
      void Entry(const std::u16string& t, const std::u16string&) { *out = t; }
    } sink{&got};
    p.OnEntry() = TEntryEvent::Of<&TSink::Entry>(&sink);
    p.Parse();
    // Both line breaks become spaces, the blank before CR LF merges with it, and "\_" gives the
    // space in "d og".
    EXPECT_EQ(got, u"ca t d og") << k;
  }
  // An error in such a piece reports the piece as it was read: "1", CR (the
  // CR LF pair) and "2", on the row where it starts.
  const std::string info = "<dictionary><info><titlelangid>";
  for (size_t k = 0; k <= 4; ++k) {
    // The piece "1" CR LF "2" starts at kBlockSize-k, so as k runs from 0 to 4 the boundary falls
    // before, inside and after it.
    const int32_t start = TFileCharStream::kBlockSize - int32_t(k);
    TTempFile file(std::string(size_t(start) - info.size(), ' ') + info +
                   "1\r\n2</titlelangid></info></dictionary>");
    TFileParser p(file.path.string());
    EParser e = CatchParser([&] { p.Parse(); });
    EXPECT_EQ(Bare(e), "'1\r2' is not a valid integer value") << k;
    EXPECT_EQ(e.StartRow, 0) << k;
    EXPECT_EQ(e.StartCol, start) << k;
    EXPECT_EQ(e.EndRow, 0) << k;
    EXPECT_EQ(e.EndCol, start + 3) << k;
    EXPECT_EQ(e.StartPos, start) << k;
    // EndPos counts the piece's four source characters from its start, however the blocks split
    // them.
    EXPECT_EQ(e.EndPos, start + 4) << k;
  }
}

TEST(SourceStreams, MissingFileRaisesTheSystemError) {
  // The constructor raises the error for a missing file, so no Parse call is needed.
  EXPECT_THROW(TFileParser("/nonexistent/dir/x.qds"), EOSError);
}

}  // namespace
