// Import and export end to end: scrivano-cli with the real Dicorum, and the
// programs people read these formats with. A dictionary exported to StarDict
// answers every title in sdcv and reads the same in stardict-tools; one
// exported to dictd is served by a real dictd; a real FreeDict database and
// StarDict files made by tabfile import, compile and come back unchanged
// through a round trip; malformed files fail with status 1 and write nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "interchange/StarDict.h"
#include "platform/SysUtils.h"
#include "source/Parser.h"
#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

// The FreeDict database's index file. The test reads it directly as dictd input and skips when it
// cannot be read.
constexpr char kFreeDictIndex[] = "/usr/share/dictd/freedict-deu-eng.index";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The path of a program of the system, or "" when it is not installed.
std::string program(const std::string& name) {
  // Searches the caller's PATH, or /usr/bin:/bin when PATH is unset, and then two more folders
  // that may not be on PATH. The first executable match in that order wins.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  path += ":/usr/lib/stardict-tools:/usr/sbin";
  size_t at = 0;
  // The condition uses <= so that the last segment, which has no colon after it, is still tried.
  // For "/a:/b" (size 5): at 0 finds the colon at 2 and tries "/a"; at 3 finds none, takes end 5
  // and tries "/b"; at then becomes 6 and the loop stops.
  while (at <= path.size()) {
    size_t end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    const std::string candidate = path.substr(at, end - at) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// Declares var in the enclosing scope. When the program is missing, GTEST_SKIP returns from the
// test body, so nothing after it runs; checks that already ran keep their results.
#define REQUIRE_PROGRAM(var, name)       \
  const std::string var = program(name); \
  if (var.empty()) GTEST_SKIP() << name << " is not installed (scripts/install-deps)"

// Entries of a source file as the compiler's parser reads them: title ->
// body as plain words (blanks folded: layout is not text).
std::map<std::string, std::string> sourceEntries(const std::string& path) {
  // Collects each parsed entry by title. A repeated title overwrites the earlier one, so only the
  // last body of that title is kept.
  struct Sink {
    std::map<std::string, std::string> Entries;
    void Entry(const std::u16string& t, const std::u16string& b) {
      std::string words;
      bool blank = false;
      // Each run of space, CR or LF becomes one space between words. A run before the first word
      // is dropped because blank stays false while words is empty, and a trailing run adds nothing
      // because the space is written only before a following character. Tabs are kept. Example: "
      // a\r\n b " gives "a b".
      for (char c : WideToUtf8(b)) {
        if (c == ' ' || c == '\r' || c == '\n') {
          blank = !words.empty();
          continue;
        }
        if (blank) words += ' ';
        blank = false;
        words += c;
      }
      Entries[WideToUtf8(t)] = words;
    }
  } sink;
  TFileParser parser(path);
  // Binds Sink::Entry on this local sink as the parser's entry callback. The sink is declared
  // before the parser and outlives Parse, so each callback writes into it.
  parser.OnEntry() = TEntryEvent::Of<&Sink::Entry>(&sink);
  parser.Parse();
  return std::move(sink.Entries);
}

// Two maps compared with a readable report of the first differences.
void expectSameEntries(const std::map<std::string, std::string>& a,
                       const std::map<std::string, std::string>& b) {
  // Sizes are compared separately because the loop walks only a's titles. A title present only in
  // b shows up here alone.
  EXPECT_EQ(a.size(), b.size());
  // Every lost or changed title is counted, but only the first five are printed, so the final
  // check fails once with a bounded report.
  int reported = 0;
  for (const auto& [title, body] : a) {
    const auto it = b.find(title);
    if (it == b.end()) {
      if (reported++ < 5) ADD_FAILURE() << "title lost: " << title;
    } else if (it->second != body) {
      if (reported++ < 5) ADD_FAILURE() << title << ":\n" << body << "\nbecame\n" << it->second;
    }
  }
  EXPECT_EQ(reported, 0);
}

class InterchangeTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return work_ + "/" + name; }

  TRunResult cli(const std::vector<std::string>& args) {
    TRunResult r = RunCli(args);
    return r;
  }
  void ok(const std::vector<std::string>& args) {
    const TRunResult r = RunCli(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
  }

  // A folder that other users (dictd drops its privileges) may read.
  std::string publicFolder() {
    // The folder is made readable and searchable by others (mode 0755). It is remembered in
    // public_ so the destructor removes it.
    const std::string dir = MakeTempDir("ix-pub-");
    ::chmod(dir.c_str(), 0755);
    public_.push_back(dir);
    return dir;
  }
  ~InterchangeTest() override {
    for (const std::string& dir : public_) RemoveTree(dir);
  }

  // A dictionary compiled from a tab file of UTF-8 lines.
  void compileTab(const std::string& name, const std::string& lines, int titleLang, int bodyLang) {
    // Writes the lines to NAME.txt and imports them as a tab file with the given language ids into
    // NAME.qds. With --compile this also produces NAME.dic, which the tests then export by that
    // name.
    WriteFile(path(name + ".txt"), lines);
    ok({"import", "--format", "tab", "--title-lang", std::to_string(titleLang), "--body-lang",
        std::to_string(bodyLang), "--compile", path(name + ".txt"), path(name + ".qds")});
  }

  TIsolatedEnv env_;
  std::string work_ = env_.Data();
  std::vector<std::string> public_;
};

TEST_F(InterchangeTest, StarDictExportAnswersEveryTitleInSdcvAndStardictTools) {
  REQUIRE_PROGRAM(sdcv, "sdcv");
  // Puts sample.dic into the isolated dictionary folder for the export below.
  ok({"compile", std::string(DICORUM_SOURCE_DIR) + "/doc/sample/sample.qds"});
  const std::string out = path("stardict");
  const TRunResult exported = cli({"export", "--format", "stardict", "sample.dic", out});
  ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
  // Export prints the paths it writes; the .ifo line is the one sdcv and the tools are pointed at.
  EXPECT_TRUE(contains(exported.Out, out + "/sample.ifo\n")) << exported.Out;

  // Reads the export back with the project's own StarDict reader. The 379 entries match the count
  // the sample reports in the list command.
  const TExchangeDictionary dic = ReadStarDict(out + "/sample.ifo");
  ASSERT_EQ(dic.Entries.size(), 379u);
  std::map<std::string, std::string> bodies;
  for (const TExchangeEntry& e : dic.Entries) bodies[e.Title] = e.Body;
  // The exported body is plain text: element lines joined by "\n", with the usage sample indented
  // by two spaces.
  EXPECT_EQ(bodies["apple"], "бот. n\n1. яблоко\n2. яблоня\n  apple pie — яблочный пирог");

  for (const auto& [title, body] : bodies) {
    // -n runs sdcv without prompts, -e asks for an exact match, and --data-dir points it at the
    // export. Each title must print "-->title", a blank line, then the same body the reader found.
    const TRunResult r = test_support::Run({sdcv, "-n", "-e", "--data-dir", out, title});
    ASSERT_EQ(r.ExitCode, 0) << title << ": " << r.Err;
    EXPECT_TRUE(contains(r.Out, "-->" + title + "\n\n" + body + "\n")) << title << ":\n" << r.Out;
  }

  // dictzip -t checks the compressed data file. It runs only where dictzip is installed, and its
  // absence skips nothing.
  if (const std::string dictzip = program("dictzip"); !dictzip.empty()) {
    const TRunResult t = test_support::Run({dictzip, "-t", out + "/sample.dict.dz"});
    EXPECT_EQ(t.ExitCode, 0) << t.Err;
  }
  REQUIRE_PROGRAM(verify, "stardict-verify");
  const TRunResult v = test_support::Run({verify, out + "/sample.ifo"});
  EXPECT_EQ(v.ExitCode, 0) << v.Err;
  EXPECT_TRUE(contains(v.Out + v.Err, "Verification result: OK")) << v.Out << v.Err;
  REQUIRE_PROGRAM(bin2text, "stardict-bin2text");
  // stardict-bin2text rewrites the dictionary as XML. Each title must appear as a key followed by
  // a type "m" definition holding its body in CDATA.
  const TRunResult x = test_support::Run({bin2text, out + "/sample.ifo", path("sample.xml")});
  ASSERT_EQ(x.ExitCode, 0) << x.Err;
  const std::string xml = ReadFile(path("sample.xml"));
  for (const auto& [title, body] : bodies) {
    EXPECT_TRUE(contains(
        xml, "<key>" + title + "</key>\n\n<definition type=\"m\">\n<![CDATA[" + body + "]]>"))
        << title;
  }
}

// The port of a listening socket that was just closed: free for dictd.
int freePort() {
  // Binding port 0 on loopback (sin_port zeroed by addr{}) lets the system choose an unused port.
  // getsockname reads it back, and the socket is closed so dictd can bind the same port.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// True when a TCP connect to the loopback port succeeds. The dictd test polls this until the
// server listens.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TEST_F(InterchangeTest, DictdServesTheExportWithSpacesUmlautsAndCyrillic) {
  REQUIRE_PROGRAM(dictd, "dictd");
  REQUIRE_PROGRAM(dict, "dict");
  // In the C++ literal, "\\n" writes backslash-n into the file, and the tab import turns it into a
  // line break. That is why Haus answers with house and home on two lines.
  compileTab("deutsch",
             "Haus\thouse\\nhome\nNew York\tthe city\nStraße\tstreet\nÄpfel\tapples\n"
             "Bär\tbear\n",
             1031, 1033);
  compileTab("russian", "дом\thouse\nКрасная площадь\tRed Square\nёж\thedgehog\n", 1049, 1033);
  const std::string out = publicFolder();
  ok({"export", "--format", "dictd", "deutsch.dic", out});
  ok({"export", "--format", "dictd", "russian.dic", out});
  const int port = freePort();
  const std::string conf = out + "/dictd.conf";
  // The server listens only on loopback at the chosen port, writes its pid to /dev/null and admits
  // any client. Each database points at the data and index files the export wrote into the public
  // folder.
  WriteFile(conf, "global {\n  listen_to 127.0.0.1\n  port " + std::to_string(port) +
                      "\n  pid_file /dev/null\n}\naccess { allow * }\n"
                      "database deutsch { data \"" +
                      out + "/deutsch.dict.dz\" index \"" + out +
                      "/deutsch.index\" }\n"
                      "database russian { data \"" +
                      out + "/russian.dict.dz\" index \"" + out + "/russian.index\" }\n");
  // nodetach keeps dictd in the foreground as a child of the test. The C.UTF-8 locale is given so
  // that it handles UTF-8 titles.
  TChild server({dictd, "-c", conf, "--locale", "C.UTF-8", "-d", "nodetach"});
  // Waits for the port to accept, as long as the server runs.
  bool listening = false;
  // Polls up to 1000 times with 10 ms pauses, about ten seconds. On failure, the server's standard
  // error from Finish is shown.
  for (int i = 0; i < 1000 && !listening; ++i) {
    listening = accepts(port);
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(listening) << server.Finish(1000).Err;

  const std::string p = std::to_string(port);
  const TRunResult list = test_support::Run({dict, "-h", "localhost", "-p", p, "-D"});
  EXPECT_TRUE(contains(list.Out, "deutsch")) << list.Out << list.Err;
  // Each case asks one database for a query. Together they cover a lower-case query for a
  // capitalised title, spaces in titles, ß, umlauts and Cyrillic including ё.
  const struct {
    const char* Db;
    const char* Query;
    const char* Answer;
  } kCases[] = {
      {"deutsch", "Haus", "Haus\n  house\n  home"},
      {"deutsch", "haus", "Haus\n  house\n  home"},
      {"deutsch", "New York", "New York\n  the city"},
      {"deutsch", "Straße", "Straße\n  street"},
      {"deutsch", "Äpfel", "Äpfel\n  apples"},
      {"deutsch", "Bär", "Bär\n  bear"},
      {"russian", "дом", "дом\n  house"},
      {"russian", "Красная площадь", "Красная площадь\n  Red Square"},
      {"russian", "ёж", "ёж\n  hedgehog"},
  };
  for (const auto& c : kCases) {
    const TRunResult r = test_support::Run({dict, "-h", "localhost", "-p", p, "-d", c.Db, c.Query});
    EXPECT_EQ(r.ExitCode, 0) << c.Query << ": " << r.Out << r.Err;
    EXPECT_TRUE(contains(r.Out, c.Answer)) << c.Query << ":\n" << r.Out << r.Err;
  }
}

TEST_F(InterchangeTest, RealFreeDictImportsCompilesAndSurvivesARoundTrip) {
  if (::access(kFreeDictIndex, R_OK) != 0) {
    GTEST_SKIP() << kFreeDictIndex << " is not installed (dict-freedict-deu-eng)";
  }
#ifdef __SANITIZE_ADDRESS__
  // 500,000 entries through three processes: minutes in the plain build,
  // past the test time limit under the sanitizers, which the other tests
  // give the same code paths on small dictionaries.
  GTEST_SKIP() << "the whole FreeDict dictionary runs in the build without sanitizers";
#endif
  // The compiled dictionary takes its name, freedict-deu-eng.dic, from the index file, as the
  // export below shows.
  const TRunResult first =
      cli({"import", "--format", "dictd", "--title-lang", "1031", "--body-lang", "1033",
           "--compile", kFreeDictIndex, path("first.qds")});
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  // Transcriptions outside the code pages are listed, not dropped quietly.
  EXPECT_TRUE(contains(first.Err, "cannot be held by the languages' code pages")) << first.Err;
  // The export is re-imported without --compile. Comparing the two parsed sources checks that
  // compiling and exporting to dictd lose nothing the first source held.
  ok({"export", "--format", "dictd", "freedict-deu-eng.dic", path("out")});
  ok({"import", "--format", "dictd", "--title-lang", "1031", "--body-lang", "1033",
      path("out/freedict-deu-eng.index"), path("second.qds")});
  const auto before = sourceEntries(path("first.qds"));
  // Requiring over 300,000 titles and a known one keeps an empty or cut-short import from passing
  // the comparison trivially.
  EXPECT_GT(before.size(), 300000u);
  EXPECT_TRUE(before.count("Haus"));
  expectSameEntries(before, sourceEntries(path("second.qds")));
}

TEST_F(InterchangeTest, StarDictFilesOfTabfileImportAndSurviveARoundTrip) {
  REQUIRE_PROGRAM(tabfile, "tabfile");
  // In the file, "\n" inside a body is an escaped line break, "\\" an escaped backslash, and
  // "<medved>" stays literal text. The expected bodies below show this, with line breaks folded to
  // spaces by sourceEntries.
  WriteFile(path("words.txt"),
            "apple\tbot. n\\n1. яблоко\\n2. яблоня\n"
            "Bär\tbear\\n<medved>\n"
            "New York\tcity\\\\state\n"
            "zebra\tзебра\n");
  // tabfile writes words.ifo and its companion files next to words.txt; the import reads them from
  // there.
  const TRunResult made = test_support::Run({tabfile, path("words.txt")});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  ok({"import", "--format", "stardict", "--title-lang", "1031", "--body-lang", "1049", "--compile",
      path("words.ifo"), path("first.qds")});
  ok({"export", "--format", "stardict", "words.dic", path("out")});
  ok({"import", "--format", "stardict", "--title-lang", "1031", "--body-lang", "1049",
      path("out/words.ifo"), path("second.qds")});
  const auto before = sourceEntries(path("first.qds"));
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before.at("New York"), "city\\state");
  EXPECT_EQ(before.at("Bär"), "bear <medved>");
  expectSameEntries(before, sourceEntries(path("second.qds")));
}

TEST_F(InterchangeTest, MalformedInputFailsWithStatusOneAndWritesNothing) {
  ok({"compile", std::string(DICORUM_SOURCE_DIR) + "/doc/sample/sample.qds"});
  // The good exports are the base each broken case is cut from.
  ok({"export", "--format", "stardict", "sample.dic", path("good")});
  // Both formats name their data file NAME.dict.dz: one folder each.
  ok({"export", "--format", "dictd", "sample.dic", path("good-dictd")});
  const std::string ifo = ReadFile(path("good/sample.ifo"));
  const std::string idx = ReadFile(path("good/sample.idx"));
  const std::string dz = ReadFile(path("good/sample.dict.dz"));
  std::string badGzip = dz;
  // XOR with 0x5A flips bits of the middle byte of the compressed data, so decompression fails
  // partway and reports an offset.
  badGzip[badGzip.size() / 2] = char(badGzip[badGzip.size() / 2] ^ 0x5A);
  std::string lyingIfo = ifo;
  // The header's count goes from 379 to 400 while the index still holds 379 entries. 13 is the
  // length of "wordcount=379".
  lyingIfo.replace(lyingIfo.find("wordcount=379"), 13, "wordcount=400");
  std::string farIdx = idx;
  // The byte set here sits in the last index entry's offset field, so that entry points past the
  // end of the data, as the expected message says.
  farIdx[farIdx.size() - 8] = '\x7f';
  std::string truncatedIfo = ifo;
  // The idxfilesize digits are replaced by the size less 5, and the case pairs this with an index
  // cut by 5 bytes. Header and file then agree, but the last entry is incomplete.
  truncatedIfo.replace(truncatedIfo.find("idxfilesize=") + 12, std::to_string(idx.size()).size(),
                       std::to_string(idx.size() - 5));
  const std::string dictdIndex = ReadFile(path("good-dictd/sample.index"));
  const std::string dictdDz = ReadFile(path("good-dictd/sample.dict.dz"));
  std::string dictdBadGzip = dictdDz;
  dictdBadGzip[dictdBadGzip.size() / 2] = char(dictdBadGzip[dictdBadGzip.size() / 2] ^ 0x5A);
  // The dictd cases use no .ifo; their index and data go through Idx and Dict. The last case
  // appends one index line whose offset is reported as bad.
  const struct {
    const char* Name;
    const char* Format;
    std::string Ifo, Idx, Dict;
    const char* Message;
  } kCases[] = {
      {"truncated idx", "stardict", truncatedIfo, idx.substr(0, idx.size() - 5), dz,
       "/bad/sample.idx: offset "},
      {"offset past the end", "stardict", ifo, farIdx, dz, "lies past the end of"},
      {"bad gzip", "stardict", ifo, idx, badGzip, "/bad/sample.dict.dz: offset "},
      {"ifo lying about counts", "stardict", lyingIfo, idx, dz, "wordcount says 400"},
      {"dictd bad gzip", "dictd", "", dictdIndex, dictdBadGzip, "/bad/sample.dict.dz: offset "},
      {"dictd offset past the end", "dictd", "", dictdIndex + "zzz\tZZZZ\tB\n", dictdDz,
       "/bad/sample.index: offset "},
  };
  // The bad folder is rebuilt for each case so that files from an earlier case cannot affect the
  // next.
  for (const auto& c : kCases) {
    RemoveTree(path("bad"));
    ::mkdir(path("bad").c_str(), 0700);
    std::string input;
    if (std::string(c.Format) == "stardict") {
      WriteFile(path("bad/sample.ifo"), c.Ifo);
      WriteFile(path("bad/sample.idx"), c.Idx);
      WriteFile(path("bad/sample.dict.dz"), c.Dict);
      input = path("bad/sample.ifo");
    } else {
      WriteFile(path("bad/sample.index"), c.Idx);
      WriteFile(path("bad/sample.dict.dz"), c.Dict);
      input = path("bad/sample.index");
    }
    const TRunResult r = cli({"import", "--format", c.Format, "--title-lang", "1033", "--body-lang",
                              "1049", "--compile", input, path("bad.qds")});
    EXPECT_EQ(r.ExitCode, 1) << c.Name << ": " << r.Err;
    EXPECT_TRUE(contains(r.Err, c.Message)) << c.Name << ": " << r.Err;
    // The import must fail before writing any source file.
    EXPECT_NE(::access(path("bad.qds").c_str(), F_OK), 0) << c.Name << ": a source was written";
  }
  // A dictionary is named as the service takes it: nothing outside its folder.
  for (const char* name : {"../sample.dic", "/etc/passwd", ".."}) {
    const TRunResult r = cli({"export", "--format", "tab", name, path("elsewhere")});
    EXPECT_EQ(r.ExitCode, 1) << name;
    EXPECT_TRUE(contains(r.Err, "not a dictionary of the folder")) << name << ": " << r.Err;
  }
  // Nothing was compiled either.
  const TRunResult list = cli({"list"});
  EXPECT_FALSE(contains(list.Out,
                        "sample.dic\n  Name:        Sample English-Russian Dictionary\n"
                        "  Short name:  sample"))
      << list.Out;
}

}  // namespace
