// The service's folders and the names it accepts from clients.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "link/LinkShared.h"
#include "service/BaseMan.h"

namespace fs = std::filesystem;

namespace {

// The test expects every refused name to raise ELocal with help context 186. Names with any slash,
// backslash, "..", an embedded NUL (a 3-byte string) or no content are refused. A leading dot,
// spaces and non-ASCII letters are accepted.
TEST(ServiceFolders, PlainFileNamesOnly) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"a.dic", true},        {".hidden.dic", true}, {"name with space.dic", true},
      {"Ärger.dic", true},    {"", false},           {".", false},
      {"..", false},          {"../a.dic", false},   {"a/b.dic", false},
      {"/etc/passwd", false}, {"a..dic", false},     {std::string("a\0b", 3), false},
      {"..\\a.dic", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.plain) {
      EXPECT_NO_THROW(CheckPlainFileName(c.name));
    } else {
      try {
        CheckPlainFileName(c.name);
        ADD_FAILURE() << "accepted";
      } catch (const ELocal& e) {
        EXPECT_EQ(e.HelpContext, 186);
      }
    }
  }
}

// The comparison ignores letter case for non-ASCII letters as well (Ä against ä).
TEST(ServiceFolders, FileNamesCompareWithoutLetterCase) {
  EXPECT_TRUE(SameFileName("/d/Dic/a.dic", "/d/Dic/A.DIC"));
  EXPECT_TRUE(SameFileName("/d/Dic/ärger.dic", "/d/Dic/ÄRGER.dic"));
  EXPECT_FALSE(SameFileName("/d/Dic/a.dic", "/d/Dic/b.dic"));
}

// The data folder does not exist beforehand, and entering it creates both it and its Dic
// subfolder. It also makes it the current folder, and DicFolder ends with a slash.
TEST(ServiceFolders, DataFolderComesFromTheEnvironmentFirst) {
  std::string pattern = (fs::temp_directory_path() / "svc-folders-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string data = pattern + "/data";
  ::setenv("DICORUM_DATA", data.c_str(), 1);
  EXPECT_EQ(ResolveDataFolder(), data);
  const fs::path before = fs::current_path();
  EnterDataFolder(ResolveDataFolder());
  EXPECT_TRUE(fs::is_directory(data + "/Dic"));
  EXPECT_EQ(fs::current_path(), fs::path(data));
  EXPECT_EQ(DicFolder(), data + "/Dic/");
  // The former current folder is restored so that the removal below, and any later tests, do not
  // run from inside the folder being deleted.
  fs::current_path(before);

  // Without it: the program's folder, which is writable in a build tree.
  ::unsetenv("DICORUM_DATA");
  // /proc/self/exe links to the running test binary, so the expected folder is the one that binary
  // sits in.
  EXPECT_EQ(ResolveDataFolder(), fs::read_symlink("/proc/self/exe").parent_path().string());
  fs::remove_all(pattern);
}

}  // namespace
