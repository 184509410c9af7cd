// scrivano-cli end to end when things go wrong around it, against the real
// Dicorum: stop signals, a service that dies under a command, dictionary
// files that cannot be read, sources that are pipes, and a dictionary that is
// rebuilt while it is dumped.
//
// A command is caught "under way" without any timing: its standard output is
// a pipe that the test stops reading after the first entry, so a dump of a
// dictionary much larger than the pipe cannot get to its end until the test
// reads on; a compile whose source is a pipe cannot get past its source until
// the test closes it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/SysUtils.h"
#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t lineCount(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// A source of `entries` entries w00000, w00001, ... with bodies of about 150
// bytes: its dump is several times what a pipe holds.
std::string bigSource(const char* file, int entries, const char* body) {
  std::string text = Format(
      "<dictionary><info><filename>%s</filename><name>Big</name>"
      "<titlelangid>1033</titlelangid><bodylangid>1033</bodylangid></info><data>\r\n",
      file);
  for (int i = 0; i < entries; ++i) {
    text += Format("<entry><title>w%05d</title><body>%s %d: ", i, body, i);
    text += std::string(120, 'x') + "</body></entry>\r\n";
  }
  return text + "</data></dictionary>\r\n";
}

std::string smallSource(const char* file, const char* name, const char* title) {
  return Format(
      "<dictionary><info><filename>%s</filename><name>%s</name>"
      "<titlelangid>1033</titlelangid><bodylangid>1033</bodylangid></info><data>"
      "<entry><title>%s</title><body>body of %s</body></entry></data></dictionary>\r\n",
      file, name, title, title);
}

// Makes the names page of an (unprotected) dictionary claim one item where
// it holds three: the file opens, its names cannot be read.
void damageNamesPage(const std::string& path) {
  std::string bytes = ReadFile(path);
  ASSERT_GE(bytes.size(), 16384u);
  uint32_t pageSize = 0, namesPage = 0;
  std::memcpy(&pageSize, bytes.data() + 8, 4);
  std::memcpy(&namesPage, bytes.data() + 72, 4);
  ASSERT_EQ(namesPage + pageSize, bytes.size());
  const uint16_t one = 1;
  std::memcpy(bytes.data() + namesPage, &one, 2);
  WriteFile(path, bytes);
}

class CliFaultTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return env_.Data() + "/" + name; }
  std::string cli() const { return BinDir() + "/scrivano-cli"; }

  void compile(const std::string& name, const std::string& source) {
    WriteFile(path(name), source);
    const TRunResult run = RunCli({"compile", path(name)});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
  }

  TIsolatedEnv env_;
};

TEST_F(CliFaultTest, StopSignalEndsADumpAndTheServiceSeesTheClientLeave) {
  compile("big.qds", bigSource("big.dic", 3000, "old"));
  const struct {
    int Signal;
    int ExitCode;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.Signal));
    const pid_t service = StartServiceStaying();
    TChild dump({cli(), "dump", "big.dic"});
    ASSERT_TRUE(dump.ReadUntil("<entry>")) << dump.Out();
    dump.Signal(c.Signal);
    const TRunResult run = dump.Finish();
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
    EXPECT_TRUE(contains(run.Err, "scrivano-cli: Stopped.")) << run.Err;
    EXPECT_FALSE(contains(run.Out, "</dictionary>"));
    // The dump was the service's only client: it released its cursor, base
    // and set and disconnected, so the service ended at once and cleanly.
    int status = 0;
    ASSERT_EQ(::waitpid(service, &status, 0), service);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(contains(ReadFile(path("Errors.log")), "Count<>0"))
        << ReadFile(path("Errors.log"));
  }
}

TEST_F(CliFaultTest, StopSignalEndsACompileWaitingForItsSource) {
  compile("words.qds", smallSource("words.dic", "Words", "apple"));
  const std::string before = RunCli({"dump", "words.dic"}).Out;
  const std::string fifo = path("source.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing by the test, the pipe never ends for the compile.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string source = smallSource("words.dic", "Changed", "pear");
  ASSERT_EQ(::write(writer, source.data(), source.size() / 2), ssize_t(source.size() / 2));
  TChild compile({cli(), "compile", fifo});
  ASSERT_TRUE(compile.ReadUntil("Syntax checking", true)) << compile.Finish().Err;
  compile.Signal(SIGTERM);
  const TRunResult run = compile.Finish();
  ::close(writer);
  EXPECT_EQ(run.ExitCode, 143) << run.Err;
  EXPECT_TRUE(contains(run.Err, "scrivano-cli: Stopped.")) << run.Err;
  EXPECT_EQ(RunCli({"dump", "words.dic"}).Out, before);
}

TEST_F(CliFaultTest, StopSignalWhileEntriesGoToTheServiceKeepsTheDictionary) {
  compile("big.qds", bigSource("big.dic", 300, "old"));
  const std::string before = RunCli({"dump", "big.dic"}).Out;
  WriteFile(path("new.qds"), bigSource("big.dic", 20000, "new"));
  const pid_t service = StartServiceStaying();
  TChild run({cli(), "compile", path("new.qds")});
  ASSERT_TRUE(run.ReadUntil("Creating word list", true)) << run.Finish().Err;
  // The service stands still: the compile waits for the answer to a batch
  // of entries (or to the bracket's end), and the stop comes meanwhile.
  ASSERT_EQ(::kill(service, SIGSTOP), 0);
  run.Signal(SIGINT);
  ASSERT_EQ(::kill(service, SIGCONT), 0);
  const TRunResult result = run.Finish();
  EXPECT_EQ(result.ExitCode, 130) << result.Err;
  EXPECT_TRUE(contains(result.Err, "scrivano-cli: Stopped.")) << result.Err;
  int status = 0;
  ASSERT_EQ(::waitpid(service, &status, 0), service);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(RunCli({"dump", "big.dic"}).Out, before);
}

// The objects of /dev/shm that a process has mapped, but for the ones every
// process of the user shares (the session and the window counter). The
// user's other processes (other tests) have objects there too: only what
// the processes under test hold is theirs.
std::vector<std::string> MappedObjects(pid_t pid) {
  std::vector<std::string> names;
  std::istringstream maps(ReadFile(Format("/proc/%d/maps", static_cast<int>(pid))));
  const std::string shared = Format("/dev/shm/dicorum-%u-", static_cast<unsigned>(::getuid()));
  for (std::string line; std::getline(maps, line);) {
    const size_t at = line.find(shared);
    if (at == std::string::npos) continue;
    const std::string path = line.substr(at);
    const std::string suffix = path.substr(shared.size());
    if (suffix != "Session" && suffix != "Windows" &&
        std::find(names.begin(), names.end(), path) == names.end())
      names.push_back(path);
  }
  return names;
}

TEST_F(CliFaultTest, ProcessesKilledInTheMiddleOfADumpLeaveNothingInDevShm) {
  compile("big.qds", bigSource("big.dic", 3000, "old"));
  const pid_t service = StartServiceStaying();
  TChild dump({cli(), "dump", "big.dic"});
  // Under way: the service and the dump have called each other many times.
  ASSERT_TRUE(dump.ReadUntil("<entry>")) << dump.Out();
  std::vector<std::string> theirs = MappedObjects(service);
  for (const std::string& name : MappedObjects(dump.Pid())) theirs.push_back(name);
  ASSERT_EQ(::kill(service, SIGKILL), 0);
  dump.Signal(SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(service, &status, 0), service);
  dump.Finish();
  for (const std::string& name : theirs) {
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
}

TEST_F(CliFaultTest, ServiceThatDiesUnderACommandIsReportedAsSuch) {
  compile("big.qds", bigSource("big.dic", 3000, "old"));
  const std::string fifo = path("source.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(path("change.qds"), smallSource("big.dic", "Changed", "pear"));
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    const char* UnderWay;  // seen when the command is connected and waits for the test
    bool InError;
  } cases[] = {
      {"dump waiting for its reader", {"dump", "big.dic"}, "<entry>", false},
      {"compile waiting for its source", {"compile", fifo}, "Syntax checking", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const pid_t service = StartServiceStaying();
    std::vector<std::string> argv{cli()};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    TChild command(argv);
    ASSERT_TRUE(command.ReadUntil(c.UnderWay, c.InError)) << command.Finish().Err;
    ::kill(service, SIGKILL);
    ASSERT_EQ(::waitpid(service, nullptr, 0), service);
    if (c.Args[0] == "compile") {
      // The source arrives only now (its writer waits for the reader).
      TChild writer({"/bin/sh", "-c", "exec cat \"$0\" > \"$1\"", path("change.qds"), fifo});
      EXPECT_EQ(writer.Finish().ExitCode, 0);
    }
    const TRunResult run = command.Finish();
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    // Either the command's own report or, if the keep-alive noticed first,
    // the lost-link message; never a link error's text.
    EXPECT_TRUE(contains(run.Err, "scrivano-cli: Dicorum ended unexpectedly") ||
                contains(run.Err, "Link with Dicorum breaked"))
        << run.Err;
    EXPECT_FALSE(contains(run.Err, "buffer")) << run.Err;
  }
}

// A command stopped for longer than the service waits for a client is given
// up, though the service lives on: when it runs again it says so, and no
// error of the link on the way (an answer that never came) stands in for it.
TEST_F(CliFaultTest, ACommandTheServiceGaveUpSaysSoWhenItRunsAgain) {
  compile("big.qds", bigSource("big.dic", 3000, "old"));
  // Patience of one second; the service checks its clients every 5 s.
  ::setenv("DICORUM_CLIENT_PATIENCE_MS", "1000", 1);
  const pid_t service = StartServiceStaying();
  ::unsetenv("DICORUM_CLIENT_PATIENCE_MS");
  TChild dump({cli(), "dump", "big.dic"});
  ASSERT_TRUE(dump.ReadUntil("<entry>")) << dump.Out();
  dump.Signal(SIGSTOP);
  // Long enough for one whole check period and the patience after it: what
  // is tested is the length of the stop, not a wait for something.
  ::usleep(7500 * 1000);
  dump.Signal(SIGCONT);
  const TRunResult run = dump.Finish();
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_EQ(run.Err,
            "scrivano-cli: Dicorum gave this program up: it did not answer for too long\n");
  // The service lives on and serves the next command.
  EXPECT_EQ(RunCli({"lookup", "-d", "big.dic", "w00001"}).ExitCode, 0);
  ::kill(service, SIGKILL);
  ::waitpid(service, nullptr, 0);
}

TEST_F(CliFaultTest, UnreadableDictionaryDoesNotSpoilTheOthers) {
  compile("a.qds", smallSource("a.dic", "First", "apple"));
  compile("c.qds", smallSource("c.dic", "Third", "apple"));
  compile("b.qds", smallSource("b.dic", "Second", "apple"));
  const std::string dic = env_.DicFolder();
  const std::string good = ReadFile(dic + "/b.dic");
  WriteFile(path("notes.txt"), "not a dictionary at all\n");
  const struct {
    const char* Name;
    void (*Make)(const std::string& file, const std::string& good, const std::string& text);
    const char* Reason;  // what the service says about b.dic
  } cases[] = {
      {"damaged names page",
       [](const std::string& file, const std::string& copy, const std::string&) {
         WriteFile(file, copy);
         damageNamesPage(file);
       },
       "b.dic is damaged: a page holds fewer items than its index says"},
      {"empty file",
       [](const std::string& file, const std::string&, const std::string&) { WriteFile(file, ""); },
       "b.dic is not base"},
      {"symbolic link to a text file",
       [](const std::string& file, const std::string&, const std::string& text) {
         ASSERT_EQ(::symlink(text.c_str(), file.c_str()), 0);
       },
       "b.dic is not base"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(dic + "/b.dic");
    c.Make(dic + "/b.dic", good, path("notes.txt"));

    // list: the reason in b.dic's place, and the dictionary after it too.
    const TRunResult list = RunCli({"list"});
    EXPECT_EQ(list.ExitCode, 1) << list.Err;
    EXPECT_TRUE(contains(list.Out, "a.dic\n  Name:        First\n")) << list.Out;
    EXPECT_TRUE(contains(list.Out, "b.dic\n  Error:       ")) << list.Out;
    EXPECT_TRUE(contains(list.Out, c.Reason)) << list.Out;
    EXPECT_TRUE(contains(list.Out, "c.dic\n  Name:        Third\n")) << list.Out;
    EXPECT_FALSE(contains(list.Out + list.Err, "OpenBase error"));

    // lookup over every dictionary: b.dic skipped with one line.
    const TRunResult all = RunCli({"lookup", "apple"});
    EXPECT_EQ(all.ExitCode, 0) << all.Err;
    EXPECT_TRUE(contains(all.Out, "apple\n  [")) << all.Out;
    EXPECT_TRUE(contains(all.Out, "First")) << all.Out;
    EXPECT_TRUE(contains(all.Out, "Third")) << all.Out;
    EXPECT_EQ(lineCount(all.Err), 1u) << all.Err;
    EXPECT_TRUE(contains(all.Err, "scrivano-cli: warning: b.dic skipped: ")) << all.Err;
    EXPECT_TRUE(contains(all.Err, c.Reason)) << all.Err;

    // lookup in b.dic alone: its reason is the error.
    const TRunResult one = RunCli({"lookup", "-d", "b.dic", "apple"});
    EXPECT_EQ(one.ExitCode, 1);
    EXPECT_TRUE(contains(one.Err, c.Reason)) << one.Err;
  }
}

TEST_F(CliFaultTest, SourceThatIsAPipeIsReadWhole) {
  compile("words.qds", smallSource("words.dic", "Words", "apple"));
  // As a shell user writes them: a process substitution and a pipe into
  // standard input.
  const struct {
    const char* Name;
    const char* Title;
    const char* Command;
  } cases[] = {
      {"substituted", "pear", "exec \"$0\" compile <(cat \"$1\")"},
      {"piped", "plum", "cat \"$1\" | \"$0\" compile /dev/stdin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(path("more.qds"), smallSource("words.dic", c.Name, c.Title));
    const TRunResult run =
        test_support::Run({"/bin/bash", "-c", c.Command, cli(), path("more.qds")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const TRunResult dump = RunCli({"dump", "words.dic"});
    EXPECT_TRUE(contains(dump.Out, std::string("<name>") + c.Name + "</name>")) << dump.Out;
    EXPECT_TRUE(contains(dump.Out, std::string("<title>") + c.Title + "</title>")) << dump.Out;
    EXPECT_TRUE(contains(dump.Out, "<title>apple</title>")) << dump.Out;
  }
}

TEST_F(CliFaultTest, DumpOfADictionaryRebuiltMeanwhileFailsRatherThanMix) {
  compile("big.qds", bigSource("big.dic", 3000, "old"));
  TChild dump({cli(), "dump", "big.dic"});
  ASSERT_TRUE(dump.ReadUntil("<entry>")) << dump.Finish().Err;
  // The dump is under way and cannot end before the test reads on. Another
  // client rebuilds the dictionary meanwhile; the dump answers the service's
  // calls while it waits for its reader, so the rebuild goes through.
  WriteFile(path("change.qds"), smallSource("big.dic", "Big", "w00010"));
  TChild compile({cli(), "compile", path("change.qds")});
  const TRunResult changed = compile.Finish();
  EXPECT_EQ(changed.ExitCode, 0) << changed.Err;
  const TRunResult run = dump.Finish();
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_TRUE(contains(run.Err, "scrivano-cli: big.dic: the dictionary changed during the dump"))
      << run.Err;
  EXPECT_FALSE(contains(run.Out, "</dictionary>"));

  // Afterwards the dump is the new dictionary, whole.
  const TRunResult after = RunCli({"dump", "big.dic"});
  EXPECT_EQ(after.ExitCode, 0) << after.Err;
  EXPECT_TRUE(contains(after.Out, "<title>w00010</title>\r\n<body>body of w00010</body>"))
      << after.Out.substr(0, 2000);
}

}  // namespace
