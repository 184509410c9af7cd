// The service connection against the real Dicorum: finding a running service,
// starting one, a missing or mute program, and the lost link.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/BaseClientUnit.h"
#include "gtest/gtest.h"
#include "platform/MessageBox.h"
#include "tests/client/TestSupport.h"

using namespace test_support;

namespace {

// The children of this process that run `program` (from /proc).
std::vector<pid_t> childrenRunning(const std::string& program) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: comm may hold blanks, so read after the ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
    if (parent == ::getpid() && !ec && exe == std::filesystem::path(program)) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

class ClientConnectionTest : public ::testing::Test {
 protected:
  HWND findService() {
    return FindWindow(LinkProtocol::ManagerWindowClass, LinkProtocol::ManagerWindowTitle);
  }
  TIsolatedEnv env_;
};

TEST_F(ClientConnectionTest, StartsTheServiceInItsDataFolderAndConnects) {
  ASSERT_EQ(findService(), 0);
  {
    TBaseClient client;
    client.ConnectService(BinDir() + "/client_cross_test");
    EXPECT_NE(findService(), 0);
    EXPECT_EQ(client.Peer, findService());
    EXPECT_NE(client.VocabMan->Peer, 0);
    // The service works in the data folder: its log and dictionary folder are there.
    EXPECT_TRUE(std::filesystem::exists(env_.Data() + "/Dicorum.log"));
    EXPECT_TRUE(std::filesystem::is_directory(env_.DicFolder()));

    TVocabBaseSet* set = client.VocabMan->NewBaseSet();
    EXPECT_TRUE(set->GetFileList().empty());
    client.VocabMan->FreeBaseSet(set);
    client.DisconnectService();
  }
  // The last client gone, the service ends.
  EXPECT_TRUE(WaitServiceGone());
}

// A service of an older link protocol version refuses a newer client (code
// 101); the client then asks for the next older version, down to the oldest
// it works with, and calls only what the accepted version has. The service
// is made to serve an older version by DICORUM_TEST_LINK_VERSION, which caps
// the version it accepts and exists for tests like this one.
TEST_F(ClientConnectionTest, ConnectFallsBackToTheVersionAnOlderServiceServes) {
  const struct {
    int32_t Served;    // 0: the service's own version
    int32_t Oldest;    // MinLinkVersion
    int32_t Accepted;  // 0: refused
  } cases[] = {
      {0, LinkProtocol::BatchVersion, LinkProtocol::Version},
      {LinkProtocol::BackwardVersion - 1, LinkProtocol::BatchVersion, 3},
      {LinkProtocol::BatchVersion, LinkProtocol::BatchVersion, 2},
      {1, LinkProtocol::BatchVersion, 0},
      {1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("served " + std::to_string(c.Served) + ", oldest " + std::to_string(c.Oldest));
    ASSERT_EQ(findService(), 0);
    if (c.Served != 0)
      ::setenv("DICORUM_TEST_LINK_VERSION", std::to_string(c.Served).c_str(), 1);
    else
      ::unsetenv("DICORUM_TEST_LINK_VERSION");
    TBaseClient client;
    client.MinLinkVersion = c.Oldest;
    if (c.Accepted == 0) {
      try {
        client.ConnectService(BinDir() + "/client_cross_test");
        ADD_FAILURE() << "connected";
      } catch (const ERemote& e) {
        EXPECT_EQ(e.HelpContext, LinkProtocol::VersionRefusedCode);
      }
      EXPECT_EQ(client.Peer, 0);
      EXPECT_EQ(client.LinkVersion, LinkProtocol::Version);
      ::unsetenv("DICORUM_TEST_LINK_VERSION");
      EXPECT_TRUE(WaitServiceGone());
      continue;
    }
    client.ConnectService(BinDir() + "/client_cross_test");
    ::unsetenv("DICORUM_TEST_LINK_VERSION");
    EXPECT_EQ(client.LinkVersion, c.Accepted);

    TVocabBaseSet* set = client.VocabMan->NewBaseSet();
    set->CreateBase(u"v.dic", 1033, 1033, false, false);
    TVocabBase* base = set->OpenBase(u"v.dic");
    base->BeginUpdate();
    for (const char16_t* title : {u"a", u"b", u"c"}) base->InsertEntry(title, u"body");
    base->EndUpdate();
    TVocabCursor* cursor = set->NewCursor();
    cursor->Last();
    ASSERT_EQ(cursor->Title, u"c");
    EXPECT_EQ(base->CanCheckEntries(), c.Accepted >= LinkProtocol::CheckVersion);
    EXPECT_EQ(cursor->CanReadEntries(), c.Accepted >= LinkProtocol::BatchVersion);
    EXPECT_EQ(cursor->CanReadBackward(), c.Accepted >= LinkProtocol::BackwardVersion);
    if (cursor->CanReadBackward()) {
      const TCursorBatch batch = cursor->ReadBackward(5, false);
      ASSERT_EQ(batch.Entries.size(), 3u);
      EXPECT_EQ(batch.Entries[2].Title, u"a");
      EXPECT_TRUE(batch.AtEnd);
    } else {
      // Refused here with a clear error, before anything is sent.
      EXPECT_THROW(cursor->ReadBackward(5, false), ELocal);
    }
    EXPECT_EQ(cursor->Title, cursor->CanReadBackward() ? u"a" : u"c");
    if (cursor->CanReadEntries()) {
      cursor->First();
      EXPECT_EQ(cursor->ReadEntries(5, false).Entries.size(), 3u);
    } else {
      EXPECT_THROW(cursor->ReadEntries(5, false), ELocal);
    }
    set->FreeCursor(cursor);
    set->CloseBase(base);
    client.VocabMan->FreeBaseSet(set);
    client.DisconnectService();
    EXPECT_TRUE(WaitServiceGone());
  }
}

TEST_F(ClientConnectionTest, StartedServiceIsAChildInASessionOfItsOwn) {
  ASSERT_EQ(findService(), 0);
  TBaseClient client;
  client.ConnectService(BinDir() + "/client_cross_test");
  // Spawned directly (nothing forked in between), so it is this process's
  // child, in a session of its own: a terminal's Ctrl-C does not reach it.
  const std::vector<pid_t> children = childrenRunning(BinDir() + "/Dicorum");
  ASSERT_EQ(children.size(), 1u);
  const pid_t service = children[0];
  EXPECT_EQ(::getsid(service), service);
  client.DisconnectService();
  int status = 0;
  ASSERT_EQ(::waitpid(service, &status, 0), service);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ClientConnectionTest, LinkCheckNeverTakesTickZeroForAnAnswer) {
  const pid_t service = StartServiceStaying();
  TBaseClient client;
  client.ConnectService(BinDir() + "/client_cross_test");
  EXPECT_TRUE(client.LinkAlive(0));
  EXPECT_TRUE(client.LinkAlive(12345));
  ::kill(service, SIGKILL);
  ASSERT_EQ(::waitpid(service, nullptr, 0), service);
  // A window that is gone answers 0: a tick of 0 must not pass for an answer.
  EXPECT_FALSE(client.LinkAlive(0));
  EXPECT_FALSE(client.LinkAlive(12345));
}

TEST_F(ClientConnectionTest, RunningServiceIsUsedWithoutStartingAnother) {
  const pid_t service = StartServiceStaying();
  // A program folder without Dicorum: starting would fail, so success shows
  // that the running service was found.
  const std::string empty = MakeTempDir("dce");
  {
    TBaseClient client;
    client.ConnectService(empty + "/editor");
    EXPECT_NE(client.VocabMan->Peer, 0);
    client.DisconnectService();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(service, &status, 0), service);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  RemoveTree(empty);
}

TEST_F(ClientConnectionTest, MissingProgramCannotBeLoaded) {
  const std::string empty = MakeTempDir("dce");
  TBaseClient client;
  try {
    client.ConnectService(empty + "/editor");
    FAIL() << "connected without a service";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot load Dicorum: No such file or directory");
  }
  EXPECT_EQ(client.Peer, 0);
  RemoveTree(empty);
}

TEST_F(ClientConnectionTest, ServiceThatNeverShowsItsWindowFailsAfterTheWait) {
  // A stand-in that starts and stays, but never creates the manager window.
  const std::string folder = MakeTempDir("dcf");
  WriteFile(folder + "/Dicorum", "#!/bin/sh\necho $$ > mute.pid\nexec sleep 60\n");
  ::chmod((folder + "/Dicorum").c_str(), 0700);
  TBaseClient client;
  try {
    client.ConnectService(folder + "/editor");
    FAIL() << "connected to a mute service";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Connect to Dicorum failed");
  }
  EXPECT_EQ(client.Peer, 0);
  // The stand-in ran in the data folder; end it.
  const std::string pid = ReadFile(env_.Data() + "/mute.pid");
  ASSERT_FALSE(pid.empty());
  ::kill(std::stoi(pid), SIGKILL);
  RemoveTree(folder);
}

// The client ends its own process, so the test runs it in a child process.
void connectThenLoseTheService() {
  const pid_t service = StartServiceStaying();
  int boxes = 0;
  SetMessageBoxHandler([&](HWND, const std::string& text, const std::string& caption, unsigned) {
    ++boxes;
    fprintf(stderr, "box %d [%s] %s\n", boxes, caption.c_str(), text.c_str());
    return IDOK;
  });
  TBaseClient client;
  client.ConnectService(BinDir() + "/client_cross_test");
  ::kill(service, SIGKILL);
  ::waitpid(service, nullptr, 0);
  MSG msg;
  while (GetMessage(msg)) DispatchMessage(msg);
}

TEST_F(ClientConnectionTest, LostLinkShowsOneBoxAndEndsWithCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv(kReuseFoldersEnv, "1", 1);
  EXPECT_EXIT(connectThenLoseTheService(), ::testing::ExitedWithCode(1),
              "box 1 \\[client_cross_test\\] Link with Dicorum breaked.\r\nProgram will closed");
  ::unsetenv(kReuseFoldersEnv);
}

}  // namespace
