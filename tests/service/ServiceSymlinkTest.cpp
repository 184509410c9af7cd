// Symbolic links in the dictionary folder: the service never writes through
// one, never creates a file outside the folder, and opens a dictionary
// through a link that leaves the folder only when it leads to a regular file
// of this user.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dictionary/DicTable.h"
#include "tests/service/ServiceFixture.h"

namespace svctest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ServiceSymlinkTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    fs::create_directory(Outside(""));
  }
  // A folder beside Dic/, outside the dictionary folder.
  std::string Outside(const std::string& name) const { return data_.Dir() + "/elsewhere/" + name; }
};

TEST_F(ServiceSymlinkTest, TheRebuildNeverWritesThroughALinkInPlaceOfItsTempFile) {
  WriteDicTitles(Dic("victim.dic"), {u"a"});
  std::ofstream(Outside("precious.txt")) << "precious";
  fs::create_symlink(Outside("precious.txt"), Dic("victim.tmp"));
  Start();
  TSession s = Open({u"victim.dic"}, false);
  TProxy& base = *s.Bases[0];
  // Refused when the bracket opens, before it takes any change.
  ExpectCode([&] { TClient::Put(base, u"b", u"x"); }, 1,
             "Cannot create " + Dic("victim.tmp") + ": a symbolic link is in its place");
  EXPECT_TRUE(Contents(Outside("precious.txt")) == "precious") << "written through the link";
  EXPECT_TRUE(fs::is_symlink(Dic("victim.tmp")));
  EXPECT_FALSE(fs::is_symlink(Dic("victim.dic")));
  EXPECT_THAT(TitlesOf(Dic("victim.dic")), ElementsAre(u"a"));

  // A stale temp file of this user is replaced.
  fs::remove(Dic("victim.tmp"));
  std::ofstream(Dic("victim.tmp")) << "left by a crash";
  TClient::Put(base, u"b", u"x");
  EXPECT_THAT(TitlesOf(Dic("victim.dic")), ElementsAre(u"a", u"b"));
  EXPECT_FALSE(fs::exists(Dic("victim.tmp")));
  EXPECT_TRUE(Contents(Outside("precious.txt")) == "precious") << "written through the link";
}

TEST_F(ServiceSymlinkTest, ANewDictionaryIsNeverCreatedThroughALink) {
  fs::create_symlink(Outside("new.dic"), Dic("dangling.dic"));
  std::ofstream(Outside("kept.dic")) << "not to be overwritten";
  fs::create_symlink(Outside("kept.dic"), Dic("pointing.dic"));
  WriteDicTitles(Dic("old.dic"), {u"a"});
  Start();
  TSession s = Open({}, false);
  for (const char* name : {"dangling.dic", "pointing.dic"}) {
    SCOPED_TRACE(name);
    ExpectCode([&] { TClient::CreateBase(*s.Set, Utf8ToWide(name)); }, 1,
               std::string("CustomVocabMan.CreateBaseFile: Cannot create ") + Dic(name) +
                   ": a symbolic link is in its place");
    EXPECT_TRUE(fs::is_symlink(Dic(name)));
  }
  EXPECT_FALSE(fs::exists(Outside("new.dic")));
  EXPECT_TRUE(Contents(Outside("kept.dic")) == "not to be overwritten")
      << "written through the link";
  // A dictionary file of this user is replaced by the new, empty one.
  TClient::CreateBase(*s.Set, u"old.dic");
  EXPECT_TRUE(TitlesOf(Dic("old.dic")).empty());
}

TEST_F(ServiceSymlinkTest, ALinkOutOfTheFolderIsFollowedOnlyToARegularFileOfThisUser) {
  WriteDicTitles(Outside("own.dic"), {u"own"});
  fs::create_symlink(Outside("own.dic"), Dic("own.dic"));
  WriteDicTitles(Dic("inside.dic"), {u"inside"});
  fs::create_symlink("inside.dic", Dic("alias.dic"));
  fs::create_symlink("/dev/zero", Dic("device.dic"));
  // Another user's dictionary, outside the folder and inside it.
  const bool can_give_away = ::geteuid() == 0;
  if (can_give_away) {
    WriteDicTitles(Outside("foreign.dic"), {u"foreign"});
    WriteDicTitles(Dic("shared.dic"), {u"shared"});
    ASSERT_EQ(::chown(Outside("foreign.dic").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(Dic("shared.dic").c_str(), 65534, 65534), 0);
    fs::create_symlink(Outside("foreign.dic"), Dic("foreign.dic"));
    fs::create_symlink("shared.dic", Dic("shared-alias.dic"));
  }
  Start();
  TSession s = Open({u"own.dic", u"alias.dic"});
  EXPECT_EQ(s.Cursor->Title, u"inside");
  ExpectCode([&] { TClient::OpenBase(*s.Set, u"device.dic"); }, 1,
             "Dictionary " + Dic("device.dic") + " is a symbolic link to /dev/zero");
  if (can_give_away) {
    ExpectCode([&] { TClient::OpenBase(*s.Set, u"foreign.dic"); }, 1,
               "Dictionary " + Dic("foreign.dic") + " is a symbolic link to " +
                   fs::canonical(Outside("foreign.dic")).string() +
                   ", outside the dictionary folder, and that is not a regular file of this user");
    auto shared = TClient::OpenBase(*s.Set, u"shared-alias.dic");
    EXPECT_EQ(shared->EntryCount, 1);
    TClient::CloseBase(*s.Set, shared->Peer);
  }
  EXPECT_THAT(s.Set->Handles, ElementsAre(s.Bases[0]->Peer, s.Bases[1]->Peer));
  TClient::FreeCursor(*s.Set, s.Cursor->Peer);
  for (auto& base : s.Bases) TClient::CloseBase(*s.Set, base->Peer);
}

}  // namespace
}  // namespace svctest
