// scrivano-cli end to end when things go wrong around it, against the real
// Dicorum: sources that are pipes.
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

std::string smallSource(const char* file, const char* name, const char* title) {
  return Format(
      "<dictionary><info><filename>%s</filename><name>%s</name>"
      "<titlelangid>1033</titlelangid><bodylangid>1033</bodylangid></info><data>"
      "<entry><title>%s</title><body>body of %s</body></entry></data></dictionary>\r\n",
      file, name, title, title);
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

}  // namespace
