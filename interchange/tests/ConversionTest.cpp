// Bodies between the lexeme form and the formats' text, and the source text
// an import writes: markup mapped to elements, characters the code pages
// cannot hold replaced and reported (or refused), equal titles joined.
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dictionary/BodyCodec.h"
#include "gtest/gtest.h"
#include "interchange/BodyHtml.h"
#include "interchange/ExchangeError.h"
#include "interchange/Import.h"
#include "platform/SysUtils.h"
#include "source/Parser.h"

namespace {

// An element is its code character, the content, then the same code again. el(lcGram, u"n") is
// three characters long.
std::u16string el(char16_t code, std::u16string_view content) {
  return std::u16string(1, code) + std::u16string(content) + code;
}

TEST(BodyHtmlTest, CommonMarkupBecomesElementsAndNoMarkupSurvives) {
  const struct {
    const char* Html;
    std::u16string Body;
  } kCases[] = {
      {"<i>n</i> a house", el(lcGram, u"n") + u" a house"},
      {"<b>1.</b> one<br><b>2)</b> two",
       el(lcDot, u"\1") + u" one\r" + el(lcBracket, u"\2") + u" two"},
      {"<b>II</b> <b>a)</b> x", el(lcRom, u"\2") + u" " + el(lcLetter, u"a") + u" x"},
      {"see <a href=\"bword://Haus\">Haus</a>", u"see " + el(lcRef, u"Haus")},
      {"<ol><li>first<li>second</ol>",
       el(lcDot, u"\1") + u"first\r" + el(lcDot, u"\2") + u"second"},
      {"a &amp; b &lt;c&gt; &#233;&#x3b1;&nbsp;d", u"a & b <c> éα d"},
      {"<div class=\"x\"><span style=\"color:red\">red</span></div>", u"red"},
      {"x<script>alert('<b>')</script><style>p{}</style>y", u"xy"},
      {"<b>bold words</b> stay text", u"bold words stay text"},
      {"a<!-- <i>hidden</i> -->b", u"ab"},
      {"1 < 2", u"1 < 2"},
      {"<p>para</p><p></p><p>graph</p>", u"para\r\rgraph"},  // a blank line at most
      {"/hˈaʊs/ <i>n</i>", el(lcPhonetic, u"hKaUs") + u" " + el(lcGram, u"n")},
  };
  // The table expects: line breaks as \r; numbers as a character of that value (1 becomes \1, II
  // becomes \2); entities decoded; unmapped tags dropped with their text kept; script, style and
  // comments dropped whole.
  for (const auto& c : kCases) {
    EXPECT_EQ(WideToUtf8(HtmlToBody(c.Html)), WideToUtf8(c.Body)) << c.Html;
  }
}

TEST(BodyHtmlTest, ExportedHtmlImportsToTheSameElements) {
  const std::u16string body = el(lcGram, u"n") + el(lcDot, u"\1") + u"яблоко & <pie>" +
                              el(lcDot, u"\2") + u"яблоня" + el(lcRef, u"tree") +
                              el(lcPhonetic, u"KxpL");
  const std::string html = BodyToHtml(body);
  EXPECT_EQ(html.find("&lt;pie&gt;") != std::string::npos, true) << html;
  // The round trip is not byte-for-byte. The import puts \r after the grammar mark and before each
  // item, and spaces around the reference. Each element still comes back with the same code and
  // content.
  EXPECT_EQ(WideToUtf8(HtmlToBody(html)),
            WideToUtf8(el(lcGram, u"n") + u"\r" + el(lcDot, u"\1") + u" яблоко & <pie>\r" +
                       el(lcDot, u"\2") + u" яблоня " + el(lcRef, u"tree") + u" " +
                       el(lcPhonetic, u"KxpL")));
  // Plain text keeps the words, the lines and the transcription's IPA.
  EXPECT_EQ(BodyToText(body), "n\n1. яблоко & <pie>\n2. яблоня tree /ˈæpɜ/");
}

// The entries of a source file as the compiler's parser reads them.
std::vector<std::pair<std::u16string, std::u16string>> parseSource(const std::string& source) {
  // TFileParser reads from a path, so the source goes through a real temporary file. mkstemp
  // creates it, it is rewritten in binary, then unlinked after parsing.
  char name[] = "/tmp/import-XXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  ::close(fd);
  std::ofstream(name, std::ios::binary) << source;
  struct Sink {
    std::vector<std::pair<std::u16string, std::u16string>> Entries;
    void Entry(const std::u16string& t, const std::u16string& b) { Entries.emplace_back(t, b); }
  } sink;
  TFileParser parser(name);
  // Each entry the parser finds is passed to Entry on this sink object.
  parser.OnEntry() = TEntryEvent::Of<&Sink::Entry>(&sink);
  parser.Parse();
  ::unlink(name);
  return sink.Entries;
}

TEST(ImportTest, SourceParsesBackWithEqualTitlesJoinedAndLostCharactersReported) {
  TExchangeDictionary dic;
  dic.Name = "Test";
  dic.Entries = {
      {"café", "coffee\nshop", TBodyKind::Text},
      {"Haus", "дом 日本 <tag> \\ back", TBodyKind::Text},
      {"cafe", "<i>n</i> café", TBodyKind::Html},  // equal to café: joined
      {"Ελλάδα", "Greece", TBodyKind::Text},
      {"  ", "no title", TBodyKind::Text},
  };
  TImportOptions options;
  options.TitleLocale = 1031;  // German, code page 1252
  options.BodyLocale = 1049;   // Russian, code page 1251
  TImportReport report;
  // Five entries go in. "cafe" joins "café" and the blank title "  " is skipped, leaving 3 entries
  // written, 1 merged and 1 skipped.
  const std::string source = BuildSource(dic, options, "test.dic", report);
  EXPECT_EQ(report.Entries, 3);
  EXPECT_EQ(report.Merged, 1);
  EXPECT_EQ(report.Skipped, 1);
  // 日本 fits neither page, the Greek title not the title's page; é of the
  // body goes into the title's page.
  EXPECT_EQ(report.LostTotal, 8);
  std::map<std::string, int64_t> lost;
  for (const TLostCharacters& l : report.Lost) lost[l.Title] = l.Count;
  EXPECT_EQ(lost, (std::map<std::string, int64_t>{{"Haus", 2}, {"Ελλάδα", 6}}));

  std::map<std::string, std::string> entries;
  for (const auto& [title, body] : parseSource(source)) {
    entries[WideToUtf8(title)] = WideToUtf8(body);
  }
  // The joined body is café's own, with its \n as \r, then \r and the HTML entry's body converted
  // to elements.
  EXPECT_EQ(entries, (std::map<std::string, std::string>{
                         {"café", "coffee\rshop\r" + WideToUtf8(el(lcGram, u"n")) + " café"},
                         {"Haus", "дом ?? <tag> \\ back"},
                         {"??????", "Greece"}}));

  // With Strict the same losses raise EExchange instead of being replaced. The message gives the
  // totals and the count per entry.
  options.Strict = true;
  TImportReport strict;
  try {
    BuildSource(dic, options, "test.dic", strict);
    ADD_FAILURE() << "accepted";
  } catch (const EExchange& e) {
    EXPECT_NE(e.Message().find("8 characters of 2 entries"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("\"Haus\": 2"), std::string::npos) << e.Message();
  }
}

}  // namespace
