// The environment every test of the build gets: DICORUM_BIN_DIR names the
// folder of the built programs, this test program among them. The test
// carries two labels, so that it fails if the labels push the environment
// out of the test's properties again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(TestEnvironment, BinDirIsTheFolderOfThePrograms) {
  const char* dir = std::getenv("DICORUM_BIN_DIR");
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(std::filesystem::canonical(dir),
            std::filesystem::canonical("/proc/self/exe").parent_path());
}

}  // namespace
