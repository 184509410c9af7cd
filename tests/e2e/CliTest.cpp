// scrivano-cli end to end, against the real Dicorum: compile, list, lookup
// and dump, and the round trip of a dictionary through its dumped source.
#include <sched.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dictionary/DicCompiler.h"
#include "dictionary/LocaleUtils.h"
#include "gtest/gtest.h"
#include "platform/SysUtils.h"
#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Bytes of a code page (the form of source files).
std::string cp(uint16_t page, std::u16string_view text) { return WideToCodePage(page, text); }

// The dump without its <filename> line, which names the dictionary dumped.
std::string withoutFileName(const std::string& dump) {
  const size_t begin = dump.find("<filename>");
  const size_t end = dump.find('\n', begin);
  return begin == std::string::npos ? dump : dump.substr(0, begin) + dump.substr(end);
}

class CliTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return work_ + "/" + name; }

  // Compiles, dumps, compiles the dump into a second dictionary and dumps
  // that: both dumps must agree.
  void expectRoundTrip(const std::string& source, const std::string& dic) {
    const TRunResult compiled = RunCli({"compile", source});
    ASSERT_EQ(compiled.ExitCode, 0) << compiled.Err;
    const TRunResult first = RunCli({"dump", dic});
    ASSERT_EQ(first.ExitCode, 0) << first.Err;
    WriteFile(path("first.qds"), first.Out);
    const TRunResult again = RunCli({"compile", "--as", "again.dic", path("first.qds")});
    ASSERT_EQ(again.ExitCode, 0) << again.Err;
    const TRunResult second = RunCli({"dump", "again.dic"});
    ASSERT_EQ(second.ExitCode, 0) << second.Err;
    EXPECT_EQ(withoutFileName(first.Out), withoutFileName(second.Out));
  }

  TIsolatedEnv env_;
  std::string work_ = env_.Data();
};

TEST_F(CliTest, SampleCompilesListsLooksUpAndDumpsIdentically) {
  const std::string sample = std::string(DICORUM_SOURCE_DIR) + "/doc/sample/sample.qds";
  expectRoundTrip(sample, "sample.dic");

  const TRunResult list = RunCli({"list"});
  ASSERT_EQ(list.ExitCode, 0) << list.Err;
  EXPECT_TRUE(contains(list.Out, "sample.dic\n  Name:        Sample English-Russian Dictionary\n"))
      << list.Out;
  EXPECT_TRUE(contains(list.Out, "Titles:      English (United States) (1033)"));
  EXPECT_TRUE(contains(list.Out, "Bodies:      Russian (Russia) (1049)"));
  EXPECT_TRUE(contains(list.Out, "Entries:     379"));
  EXPECT_TRUE(contains(list.Out, "Flags:       compressed"));

  const TRunResult apple = RunCli({"lookup", "-d", "sample.dic", "appl"});
  ASSERT_EQ(apple.ExitCode, 0) << apple.Err;
  EXPECT_TRUE(
      contains(apple.Out, "apple\n  [EnRu Sample]\n    бот. n\n    1. яблоко\n    2. яблоня\n"))
      << apple.Out;
  EXPECT_TRUE(contains(apple.Out, "apple pie — яблочный пирог"));

  // Over both dictionaries the title has two entries.
  const TRunResult both = RunCli({"lookup", "light"});
  ASSERT_EQ(both.ExitCode, 0) << both.Err;
  size_t entries = 0;
  for (size_t at = both.Out.find("[EnRu Sample]"); at != std::string::npos;
       at = both.Out.find("[EnRu Sample]", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << both.Out;
}

TEST_F(CliTest, TrickyTextSurvivesTheRoundTrip) {
  // Titles English (code page 1252), bodies Russian (1251): escapes, blanks
  // that the source language would fold, line breaks, every element kind,
  // and a Western character in a Russian body.
  std::string source = "<dictionary><info><filename>tricky</filename>";
  source += "<titlelangid>1033</titlelangid><bodylangid>1049</bodylangid>";
  source += "<compressed>t</compressed></info><data>\r\n";
  source +=
      "<entry><title>back\\\\slash</title><body>a \\<b> c\\_\\_d\\ne \\\\ </body></entry>\r\n";
  source += "<entry><title>\\_spaced\\_</title><body><rm>XIX</rm> <rm>IV</rm> <d>3</d> <b>7</b> " +
            cp(1251, u"<l>я</l> <l></l> <p>Kxpl</p> <sm><tl>a sample</tl>\\_— <g>n</g> пример ") +
            "<r>" + cp(1252, u"café") + "</r></sm> <tl>" + cp(1252, u"café") + "</tl>" +
            cp(1251, u" кафе <gn>м</gn>, <s>кул.</s> (<sg>разг.</sg>)") + "</body></entry>\r\n";
  source += "<entry><title>a\\<b</title><body>" + cp(1251, u"меньше") + "</body></entry>\r\n";
  source += "</data></dictionary>\r\n";
  WriteFile(path("tricky.qds"), source);
  expectRoundTrip(path("tricky.qds"), "tricky.dic");

  const TRunResult slash = RunCli({"lookup", "-d", "tricky.dic", "back\\slash"});
  ASSERT_EQ(slash.ExitCode, 0) << slash.Err;
  EXPECT_EQ(slash.Out, "back\\slash\n  [tricky.dic]\n    a <b> c  d\n    e \\\n");
}

TEST_F(CliTest, SyntaxErrorInTheLastEntryLeavesTheServiceUntouched) {
  const std::string header =
      "<dictionary><info><filename>words.dic</filename><name>%s</name>"
      "<titlelangid>1033</titlelangid><bodylangid>1033</bodylangid></info><data>\r\n";
  auto source = [&](const char* name, int entries, bool broken) {
    std::string text = Format(header.c_str(), name);
    for (int i = 0; i < entries; ++i) {
      text += Format("<entry><title>w%03d</title><body>body %d</body></entry>\r\n", i, i);
    }
    if (broken) text += "<entry><title>zz</title><body><gram>n</body></entry>\r\n";
    return text + "</data></dictionary>\r\n";
  };

  // A new dictionary: nothing is created.
  WriteFile(path("new.qds"), source("New", 5, true));
  TRunResult run = RunCli({"compile", path("new.qds")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(contains(run.Err, "Row: 7  Col: 38")) << run.Err;
  EXPECT_FALSE(std::filesystem::exists(env_.DicFolder() + "/words.dic"));

  // An existing dictionary: entries and names stay as they were.
  WriteFile(path("good.qds"), source("Good", 3, false));
  ASSERT_EQ(RunCli({"compile", path("good.qds")}).ExitCode, 0);
  const TRunResult before = RunCli({"dump", "words.dic"});
  WriteFile(path("bad.qds"), source("Bad", 9, true));
  run = RunCli({"compile", path("bad.qds")});
  EXPECT_EQ(run.ExitCode, 1);
  const TRunResult after = RunCli({"dump", "words.dic"});
  EXPECT_EQ(before.Out, after.Out);
  EXPECT_TRUE(contains(after.Out, "<name>Good</name>"));
}

TEST_F(CliTest, HeaderDecidesNameLanguagesAndNames) {
  struct Case {
    const char* Source;  // header elements inside <info>
    const char* File;
    int ExitCode;
    const char* Message;  // in standard error, or in the list when compiled
  } cases[] = {
      {"<titlelangid>1033</titlelangid><bodylangid>1049</bodylangid>", "plain.dic", 0,
       "plain.dic\n"},
      {"<filename>x.dic</filename><bodylangid>1049</bodylangid>", "x.dic", 1,
       "You must specify Title Language."},
      {"<filename>y.dic</filename><titlelangid>1033</titlelangid>", "y.dic", 1,
       "You must specify Body Language."},
  };
  for (const Case& c : cases) {
    WriteFile(path("plain.qds"), std::string("<dictionary><info>") + c.Source +
                                     "</info><data><entry><title>t</title><body>b</body></entry>"
                                     "</data></dictionary>");
    const TRunResult run = RunCli({"compile", path("plain.qds")});
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Source << run.Err;
    if (c.ExitCode == 0) {
      EXPECT_TRUE(contains(RunCli({"list"}).Out, c.Message));
    } else {
      EXPECT_TRUE(contains(run.Err, c.Message)) << run.Err;
    }
    EXPECT_EQ(std::filesystem::exists(env_.DicFolder() + "/" + c.File), c.ExitCode == 0);
  }

  // An existing dictionary takes the entries and the names, not the languages.
  WriteFile(path("more.qds"),
            "<dictionary><info><filename>PLAIN.qds</filename><name>Renamed</name>"
            "<titlelangid>1049</titlelangid><bodylangid>1033</bodylangid></info><data>"
            "<entry><title>u</title><body>c</body></entry></data></dictionary>");
  const TRunResult more = RunCli({"compile", path("more.qds")});
  ASSERT_EQ(more.ExitCode, 0) << more.Err;
  const TRunResult list = RunCli({"list"});
  EXPECT_TRUE(contains(list.Out, "Name:        Renamed")) << list.Out;
  EXPECT_TRUE(contains(list.Out, "Titles:      English (United States) (1033)"));
  EXPECT_TRUE(contains(list.Out, "Entries:     2"));
}

TEST_F(CliTest, ABodyTheServiceCannotStoreIsRefusedAtItsPlaceAndKeepsTheDictionary) {
  // The service stores no phonetic element inside a sample: the parser
  // refuses it first, where it stands in the source.
  WriteFile(path("p.qds"),
            "<dictionary><info><filename>p.dic</filename><titlelangid>1033</titlelangid>"
            "<bodylangid>1033</bodylangid></info><data>"
            "<entry><title>a</title><body>first</body></entry></data></dictionary>");
  ASSERT_EQ(RunCli({"compile", path("p.qds")}).ExitCode, 0);
  WriteFile(path("q.qds"),
            "<dictionary><info><filename>p.dic</filename></info><data>"
            "<entry><title>b</title><body><sm>x <p>y</p></sm></body></entry></data></dictionary>");
  const TRunResult run = RunCli({"compile", path("q.qds")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(contains(run.Err, "This Tag not available here.")) << run.Err;
  EXPECT_TRUE(contains(run.Err, "Row: 1")) << run.Err;
  const TRunResult dump = RunCli({"dump", "p.dic"});
  EXPECT_TRUE(contains(dump.Out, "<title>a</title>"));
  EXPECT_FALSE(contains(dump.Out, "<title>b</title>"));
}

TEST_F(CliTest, AnEntryTheServiceRefusesInTheMiddleOfABatchIsReportedAtItsRowAndColumn) {
  // Entries of about 300 bytes on the link: the service gets them several
  // hundred to a call, and the refused one (a title over the most a title
  // may take) is in the middle of the third call.
  auto source = [](int entries, int refused) {
    std::string text =
        "<dictionary><info><filename>words.dic</filename><name>Words</name>"
        "<titlelangid>1033</titlelangid><bodylangid>1033</bodylangid></info><data>\r\n";
    for (int i = 0; i < entries; ++i) {
      const std::string title = i == refused ? std::string(2100, 'y') : Format("w%05d", i);
      text += "<entry><title>" + title + "</title><body>" + Format("body %d ", i) +
              std::string(120, 'x') + "</body></entry>\r\n";
    }
    return text + "</data></dictionary>\r\n";
  };
  WriteFile(path("good.qds"), source(3, -1));
  ASSERT_EQ(RunCli({"compile", path("good.qds")}).ExitCode, 0);
  const std::string before = RunCli({"dump", "words.dic"}).Out;

  const int refused = 2000;
  const std::string text = source(3000, refused);
  WriteFile(path("refused.qds"), text);
  const TRunResult run = RunCli({"compile", path("refused.qds")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(contains(run.Err, "a title may take at most 2037")) << run.Err;
  // The entry's line is its number + 2; the parser hands an entry over at
  // its closing tag, which is where a refusal of it stands.
  size_t line = 0;
  for (int row = 1; row < refused + 2; ++row) line = text.find("\r\n", line) + 2;
  const size_t column = text.find("</entry>", line) - line + 1;
  EXPECT_TRUE(contains(run.Err, Format("Row: %d  Col: %zu", refused + 2, column))) << run.Err;
  // The compile's bracket is discarded: the dictionary stays as it was.
  EXPECT_EQ(RunCli({"dump", "words.dic"}).Out, before);
}

// Where the process may use two CPUs, the dump writes on a thread of its own
// while the next batch is read; on one CPU it does both in turn. Either way
// its output is the same, and a body that cannot be written as source in the
// middle of a batch ends it after the entries before, with the same message.
TEST_F(CliTest, ADumpOnOneCpuAndOnTwoIsTheSameAndStopsAtABodyItCannotWrite) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU only";
  // Bodies of about 400 bytes on the link: the dump reads several batches,
  // and the body it cannot write is in the middle of one.
  constexpr int kEntries = 3000, kUnwritable = 2500;
  std::filesystem::create_directories(env_.DicFolder());
  for (const char* name : {"good.dic", "bad.dic"}) {
    TVocabCompiler compiler;
    compiler.SetTitleLocale(1033);
    compiler.SetBodyLocale(1033);
    compiler.Open(env_.DicFolder() + "/" + name);
    for (int i = 0; i < kEntries; ++i) {
      std::u16string body = Utf8ToWide(Format("body of %05d ", i)) + std::u16string(180, u'x');
      // Roman 40: stored, but no source spelling reads back as it.
      if (i == kUnwritable && name[0] == 'b') body = u"\x01\x28\x01" + body;
      compiler.AddEntry(Utf8ToWide(Format("w%05d", i)), body);
    }
    compiler.Close();
  }
  auto onCpus = [](const cpu_set_t& cpus, const std::string& dic) {
    EXPECT_EQ(sched_setaffinity(0, sizeof cpus, &cpus), 0);
    const TRunResult run = RunCli({"dump", dic});
    WaitServiceGone();  // the next dump starts a service of its own on its CPUs
    return run;
  };
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);

  const TRunResult good = onCpus(all, "good.dic");
  EXPECT_EQ(good.ExitCode, 0) << good.Err;
  EXPECT_TRUE(contains(good.Out, "</data>\r\n</dictionary>\r\n")) << good.Err;
  const TRunResult goodOnOne = onCpus(one, "good.dic");
  EXPECT_TRUE(goodOnOne.Out == good.Out);

  const TRunResult bad = onCpus(all, "bad.dic");
  EXPECT_EQ(bad.ExitCode, 1);
  EXPECT_TRUE(contains(bad.Err, "entry \"w02500\": Roman number 40 cannot be written")) << bad.Err;
  const std::string before = "<entry><title>w02499</title>\r\n<body>body of 02499 " +
                             std::string(180, 'x') + "</body></entry>\r\n";
  ASSERT_GE(bad.Out.size(), before.size());
  EXPECT_EQ(bad.Out.substr(bad.Out.size() - before.size()), before);
  const std::string written = withoutFileName(bad.Out);
  EXPECT_TRUE(written == withoutFileName(good.Out).substr(0, written.size()));
  const TRunResult badOnOne = onCpus(one, "bad.dic");
  EXPECT_EQ(badOnOne.ExitCode, 1);
  EXPECT_TRUE(badOnOne.Out == bad.Out);
  EXPECT_EQ(badOnOne.Err, bad.Err);
  sched_setaffinity(0, sizeof all, &all);
}

TEST_F(CliTest, UsageErrorsAndHelp) {
  EXPECT_EQ(RunCli({}).ExitCode, 2);
  EXPECT_EQ(RunCli({"frobnicate"}).ExitCode, 2);
  EXPECT_EQ(RunCli({"compile"}).ExitCode, 2);
  for (const char* command : {"compile", "list", "lookup", "dump", "show-entry"}) {
    const TRunResult help = RunCli({command, "--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(contains(help.Out, std::string("Usage: scrivano-cli ") + command)) << command;
  }
  EXPECT_TRUE(contains(RunCli({"--version"}).Out, "scrivano-cli"));
  const TRunResult missing = RunCli({"compile", path("none.qds")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_TRUE(contains(missing.Err, "No such file")) << missing.Err;
}

}  // namespace
