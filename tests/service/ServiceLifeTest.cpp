// The service's life: the start-up timer, "/stay", the end with the last
// client, dropped clients, and the checks of Connect and Disconnect.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "dictionary/DicTable.h"
#include "tests/service/ServiceFixture.h"

extern char** environ;

namespace svctest {
namespace {

constexpr int kGenerous = 30000;  // ms: an upper bound, never a sleep
constexpr int kCheckMs = 5000;    // ms: the period of the service's client check

void ExpectCleanExit(TServiceProcess& service) {
  const std::optional<int> status = service.WaitExit(kGenerous);
  ASSERT_TRUE(status.has_value()) << "the service is still running";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << service.ErrorOutput();
}

TEST_F(ServiceTest, EndsAfterStartTimerWithoutAnyClient) {
  Start({});
  ExpectCleanExit(*service_);
}

TEST_F(ServiceTest, StayKeepsItRunningUntilTheLastClientLeaves) {
  Start({"/STAY"});
  // Past the start-up timer, with no client yet.
  EXPECT_FALSE(service_->WaitExit(3000).has_value());
  auto a = NewClient();
  auto b = NewClient();
  a->Disconnect();
  // The second client is served still.
  auto set = b->NewBaseSet();
  EXPECT_TRUE(TClient::GetFileList(*set).empty());
  b->FreeBaseSet(*set);
  b->Disconnect();
  ExpectCleanExit(*service_);
}

// The CPU time (user + system, in clock ticks) a process has used so far.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // Fields 14 and 15, counted after the command name in parentheses.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// A service that answered a burst of calls polls for the next one only
// briefly: idle, it uses no CPU.
TEST_F(ServiceTest, AnIdleServiceUsesNoCpuAfterABurstOfCalls) {
  Start({"/STAY"});
  auto client = NewClient();
  auto set = client->NewBaseSet();
  for (int i = 0; i < 2000; ++i) TClient::GetFileList(*set);
  const long before = CpuTicks(service_->Pid());
  // Idleness takes time to show: this pause is what is measured.
  ::usleep(500'000);
  EXPECT_LE(CpuTicks(service_->Pid()) - before, 1) << "ticks used while idle";
  client->FreeBaseSet(*set);
  client->Disconnect();
  ExpectCleanExit(*service_);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A peer client process (TestPeerMain.cpp) and the window of its control
// object, which answers kCheckSession.
constexpr UINT kCheckSession = WM_USER + 300;
constexpr UINT kEndUpdate = WM_USER + 301;
struct TPeer {
  pid_t Pid = 0;
  HWND Control = 0;
};

// Starts the peer client with these arguments and waits for its "ready".
TPeer StartPeerProcess(const std::vector<std::string>& args) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string program = std::string(std::getenv("DICORUM_BIN_DIR")) + "/service_test_peer";
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  TPeer peer;
  EXPECT_EQ(posix_spawn(&peer.Pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  char ch = 0;
  while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
  ::close(out[0]);
  EXPECT_EQ(line.substr(0, 5), "ready") << line;
  if (line.size() > 6) peer.Control = static_cast<HWND>(std::atoi(line.c_str() + 6));
  return peer;
}

pid_t StartPeer(const std::vector<std::string>& args) { return StartPeerProcess(args).Pid; }

void KillPeer(pid_t peer) {
  ::kill(peer, SIGKILL);
  int status = 0;
  ::waitpid(peer, &status, 0);
}

TEST_F(ServiceTest, KilledClientIsDroppedAndTheServiceEnds) {
  WriteDicTitles(Dic("a.dic"), {u"a"});
  Start();
  KillPeer(StartPeer({"a.dic"}));
  // The client check finds the window gone and disconnects it: the last one.
  ExpectCleanExit(*service_);
  // What the killed client left open is logged, and freed with the service.
  const std::string log = ReadFile(data_.Dir() + "/Errors.log");
  EXPECT_THAT(log, ::testing::HasSubstr(" - CustomBaseMan.Destroy: BaseSetList.Count<>0\r\n"));
  EXPECT_THAT(log, ::testing::HasSubstr(" - CustomBaseMan.Destroy: BaseList.Count<>0\r\n"));
}

TEST_F(ServiceTest, ABracketOfAKilledClientDoesNotBlockOthers) {
  WriteDicTitles(Dic("a.dic"), {u"a"});
  WriteDicTitles(Dic("b.dic"), {u"b"});
  Start();
  auto client = NewClient();
  auto set = client->NewBaseSet();
  auto b = TClient::OpenBase(*set, u"b.dic");
  const pid_t peer = StartPeer({"a.dic", "begin"});
  b->Args();
  ExpectCode([&] { b->Call(LinkMsg::BeginUpdate); }, 261, "Base \"Test\" now busy");
  KillPeer(peer);
  // The dead client's bracket ends unapplied; the file keeps its content.
  auto a = TClient::OpenBase(*set, u"a.dic");
  TClient::Put(*a, u"c", u"x");
  std::vector<std::u16string> titles;
  TDicTable table;
  table.FileName = Dic("a.dic");
  table.Open();
  for (table.First(); titles.size() < static_cast<size_t>(table.Count()); table.Next())
    titles.push_back(table.Title());
  EXPECT_THAT(titles, ::testing::ElementsAre(u"a", u"c"));
}

// The holder of the update bracket stopped (as a busy editor stops
// answering) for longer than a period of the client check: a bracket that
// another client asks for meanwhile is refused as busy, without waiting for
// the holder, and the holder's own bracket applies once it runs again.
TEST_F(ServiceTest, AStoppedBracketHolderKeepsItsBracket) {
  WriteDicTitles(Dic("a.dic"), {u"a"});
  Start();
  const TPeer peer = StartPeerProcess({"a.dic", "begin"});
  auto client = NewClient();
  auto set = client->NewBaseSet();
  auto b = TClient::OpenBase(*set, u"a.dic");
  ASSERT_GT(peer.Control, 0);
  ASSERT_EQ(::kill(peer.Pid, SIGSTOP), 0);
  auto ask = [&] {
    b->Args();
    ExpectCode([&] { b->Call(LinkMsg::BeginUpdate); }, 261, "Base \"Test\" now busy");
  };
  ask();
  // The length of the stop is the point: the client check pings the stopped
  // holder meanwhile, and that must not cost it its bracket either.
  ::usleep((kCheckMs + 1000) * 1000);
  ask();
  ASSERT_EQ(::kill(peer.Pid, SIGCONT), 0);
  EXPECT_EQ(SendMessage(peer.Control, kEndUpdate, 0, 0), 1);
  EXPECT_THAT(TitlesOf(Dic("a.dic")), ::testing::ElementsAre(u"a", u"peer"));
  // The bracket is free now.
  TClient::Put(*b, u"c", u"x");
  EXPECT_THAT(TitlesOf(Dic("a.dic")), ::testing::ElementsAre(u"a", u"c", u"peer"));
  EXPECT_EQ(SendMessage(peer.Control, kCheckSession, 0, 0), 1);
  int status = 0;
  EXPECT_EQ(::waitpid(peer.Pid, &status, 0), peer.Pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer status " << status;
}

TEST_F(ServiceTest, RefusesNewerClientsAndSecondConnects) {
  Start();
  auto client = NewClient();
  ExpectCode(
      [&] { TClient c(service_->Window(), LinkProtocol::Version + 1, u"/opt/new/Scrivano"); }, 101,
      "This version of /opt/new/Scrivano not supports.");
  ExpectCode([&] { client->Connect(1, u"/test/client"); }, 102, "Second connect query from client");
  TClient stranger(service_->Window());
  stranger.Disconnect();
  ExpectCode([&] { stranger.Disconnect(); }, 103, "Disconnect query from non-client");
  // Refused connects hold no reference: the service still ends with its client.
  client->Disconnect();
  ExpectCleanExit(*service_);
}

TEST_F(ServiceTest, ARefusedFirstClientGetsTheVersionMessage) {
  // The refusal leaves the manager without clients: it goes away right after
  // answering, and the answer must still reach the client whole.
  Start();
  ExpectCode(
      [&] { TClient c(service_->Window(), LinkProtocol::Version + 1, u"/opt/new/Scrivano"); }, 101,
      "This version of /opt/new/Scrivano not supports.");
  ExpectCleanExit(*service_);
}

TEST_F(ServiceTest, TheLastDisconnectIsAnsweredAfterTheManagersAnswersGrew) {
  Start();
  auto client = NewClient();
  // A long refusal grows the manager's answer past anything the client read.
  const std::u16string path = u"/opt/" + std::u16string(20000, u'x');
  ExpectCode([&] { TClient c(service_->Window(), LinkProtocol::Version + 1, path); }, 101,
             "not supports.");
  EXPECT_NO_THROW(client->Disconnect());
  EXPECT_FALSE(client->Connected);
  ExpectCleanExit(*service_);
}

TEST_F(ServiceTest, ClientsInParallelEachGetTheirOwnAnswers) {
  WriteDicTitles(Dic("a.dic"), {u"abo", u"abort", u"about", u"above"});
  Start();
  auto holder = NewClient();  // keeps the service up between the peers' rounds
  std::vector<pid_t> peers;
  for (int i = 0; i < 4; ++i) peers.push_back(StartPeer({"--hammer", "150", "a.dic", "about"}));
  for (pid_t peer : peers) {
    int status = 0;
    ASSERT_EQ(::waitpid(peer, &status, 0), peer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer status " << status;
  }
  EXPECT_EQ(service_->ErrorOutput(), "");
  holder->Disconnect();
  ExpectCleanExit(*service_);
}

// A client process stopped (as a busy one stops answering) for longer than
// the service used to wait, while the service asks it, then resumed: it keeps
// its session, and every call of its session works.
struct TStoppedClientCase {
  const char* name;
  // How long the client stays stopped. The client check pings at any moment
  // of its period and used to give up a check period after the ping: only a
  // stop of two periods was sure to meet a whole unanswered ping.
  int stop_ms;
  // Another client changes the dictionary the stopped one has open while it
  // is stopped: the change notice waits for the stopped client.
  bool notice;
};

void PrintTo(const TStoppedClientCase& c, std::ostream* out) { *out << c.name; }

class StoppedClientTest : public ServiceTest,
                          public ::testing::WithParamInterface<TStoppedClientCase> {};

TEST_P(StoppedClientTest, KeepsItsSessionWhenItRunsAgain) {
  const TStoppedClientCase& c = GetParam();
  WriteDicTitles(Dic("a.dic"), {u"a"});
  Start();
  const TPeer peer = StartPeerProcess({"a.dic"});
  ASSERT_GT(peer.Control, 0);
  ASSERT_EQ(::kill(peer.Pid, SIGSTOP), 0);
  // The stop itself is what is tested: its length is the point, not a wait.
  std::thread resume([&] {
    ::usleep(static_cast<useconds_t>(c.stop_ms) * 1000);
    ::kill(peer.Pid, SIGCONT);
  });
  std::unique_ptr<TClient> writer;
  if (c.notice) {
    writer = NewClient();
    auto set = writer->NewBaseSet();
    auto a = TClient::OpenBase(*set, u"a.dic");
    // The rebuild tells every base on the file, the stopped client's too:
    // the answer comes once the stopped client has taken the notice.
    TClient::Put(*a, u"b", u"x");
    EXPECT_EQ(a->EntryCount, 2);
    writer->FreeBaseSet(*set);
  }
  resume.join();
  // Its own calls on its own session: the file list, closing its base,
  // freeing its base set, and a disconnect the manager accepts.
  EXPECT_EQ(SendMessage(peer.Control, kCheckSession, 0, 0), 1);
  int status = 0;
  EXPECT_EQ(::waitpid(peer.Pid, &status, 0), peer.Pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer status " << status;
  if (writer) writer->Disconnect();
  // Nothing is left: the service ends with its last client.
  ExpectCleanExit(*service_);
}

INSTANTIATE_TEST_SUITE_P(
    Service, StoppedClientTest,
    ::testing::Values(TStoppedClientCase{"PingedByTheClientCheck", 2 * kCheckMs + 1000, false},
                      TStoppedClientCase{"SentAChangeNotice", kCheckMs + 1000, true}),
    [](const ::testing::TestParamInfo<TStoppedClientCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(ServiceTest, GetBaseManAnswersTheSameWindowEveryTime) {
  Start();
  auto a = NewClient();
  auto b = NewClient();
  EXPECT_NE(a->BaseMan(), 0);
  EXPECT_EQ(a->BaseMan(), b->BaseMan());
}

}  // namespace
}  // namespace svctest
