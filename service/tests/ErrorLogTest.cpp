// The error log: first line, the seven-day window, malformed lines and a log
// that cannot be written.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "platform/SysUtils.h"
#include "service/ErrorLog.h"

namespace fs = std::filesystem;

namespace {

// Each test works in its own new temporary folder, which TearDown removes, so no log or work file
// carries over from one test to another.
class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "errlog-XXXXXX").string();
    // mkdtemp fills in the XXXXXX part of pattern's own buffer, so pattern holds the created
    // folder's path afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps CR LF as written; a missing file reads back as an empty string.
  std::string Read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const char* name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  fs::path dir_;
};

TEST_F(ErrorLogTest, FirstCallWritesOneLine) {
  LogError("CustomBaseSet.Destroy: CursorList.Count<>0", dir_.string());
  EXPECT_TRUE(std::regex_match(
      Read("Errors.log"),
      std::regex(
          R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - CustomBaseSet\.Destroy: CursorList\.Count<>0\r\n)")));
  // The work file must be gone, because the rename has turned it into Errors.log.
  EXPECT_FALSE(fs::exists(dir_ / "Errors.tmp"));
}

// With a limit of now minus 7 days, only the 8-day-old entry is dropped by age. The lines with no
// separator, a foreign date form or an impossible date are dropped, and so are the empty line and
// the final unterminated garbage line. The two recent entries come first, in their old order, and
// "new" comes last.
TEST_F(ErrorLogTest, KeepsOnlyRecentEntries) {
  const std::string today = DateTimeToText(Now() - 0.01) + " - kept\r\n";
  const std::string six_days = DateTimeToText(Now() - 6.9) + " - also kept\n";
  Write("Errors.log", DateTimeToText(Now() - 8) + " - old\r\n" + today +
                          "no separator here\r\n"
                          "16.12.2026 09:47:37 - not our date form\r\n"
                          "2026-13-45 09:47:37 - no such date\r\n" +
                          six_days + "\r\n" + "garbage \xff\x01 - x");
  LogError("new", dir_.string());
  const std::string log = Read("Errors.log");
  // The copy strips a trailing CR and then appends CR LF, so a line that ended with a bare LF is
  // written back ending with CR LF.
  const std::string six_days_crlf = six_days.substr(0, six_days.size() - 1) + "\r\n";
  // A match position of 0 from rfind with a start of 0 means the log begins with exactly these two
  // lines.
  ASSERT_EQ(log.rfind(today + six_days_crlf, 0), 0u) << log;
  const std::string last = log.substr(today.size() + six_days_crlf.size());
  EXPECT_TRUE(std::regex_match(last, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - new\r\n)")))
      << last;
  EXPECT_FALSE(fs::exists(dir_ / "Errors.tmp"));
}

TEST_F(ErrorLogTest, ALogThatCannotBeWrittenIsLeftAlone) {
  Write("Errors.log", "2026-01-01 00:00:00 - before\r\n");
  // A folder in the place of Errors.tmp makes fopen fail, so LogError returns before it reads or
  // replaces the log.
  fs::create_directory(dir_ / "Errors.tmp");  // the work file cannot be made
  LogError("lost", dir_.string());
  EXPECT_EQ(Read("Errors.log"), "2026-01-01 00:00:00 - before\r\n");
  fs::remove(dir_ / "Errors.tmp");

  // LogError creates no folders: the work file cannot be opened, so nothing appears on disk.
  LogError("nowhere", (dir_ / "missing" / "folder").string());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
