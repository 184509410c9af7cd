// Windows, posted and sent messages, timers and the message box, in one
// process (messages between processes are tested with the link).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/MessageContext.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "tests/support/RuntimeFolder.h"

extern char** environ;

namespace {

// A runtime folder of this test process alone.
class PrivateRuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<test_support::TRuntimeFolder>("dicorum-platformtest");
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<test_support::TRuntimeFolder> folder_;
};
auto* const g_runtime = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

std::vector<std::string> g_log;

LRESULT LogProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 99) throw Exception("handler failed");
  g_log.push_back(Format("%u:%ld:%ld", msg, static_cast<long>(wParam), static_cast<long>(lParam)));
  return wParam + lParam;
}

// Runs the loop until WM_QUIT; returns the exit code.
int RunLoop() {
  MSG msg;
  while (GetMessage(msg)) DispatchMessage(msg);
  return static_cast<int>(msg.wParam);
}

TEST(Messages, PostedMessagesRunInOrderAndQuitComesLast) {
  g_log.clear();
  HWND w = CreateWindow("STATIC", "", LogProc);
  EXPECT_GT(w, 0);
  EXPECT_TRUE(IsLocalWindow(w));
  EXPECT_TRUE(PostMessage(w, WM_USER, 1, 2));
  PostQuitMessage(5);
  EXPECT_TRUE(PostMessage(w, WM_USER + 1, 3, 4));
  EXPECT_TRUE(PostMessage(0, WM_USER + 2, 0, 0));  // for the loop, no window
  EXPECT_EQ(RunLoop(), 5);
  EXPECT_EQ(g_log, (std::vector<std::string>{"1024:1:2", "1025:3:4"}));
  // Sent messages run at once and answer.
  EXPECT_EQ(SendMessage(w, WM_USER, 40, 2), 42);
  EXPECT_FALSE(InSendMessageFromPeer());
  // An exception leaves through whoever delivered the message.
  EXPECT_THROW(SendMessage(w, WM_USER + 99, 0, 0), Exception);
  ASSERT_TRUE(PostMessage(w, WM_USER + 99, 0, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessage(msg));
  EXPECT_THROW(DispatchMessage(msg), Exception);
  EXPECT_FALSE(PeekMessage(msg));
  DestroyWindow(w);
}

int g_windowless_ticks = 0;
uintptr_t g_windowless_id = 0;
void WindowlessTick(HWND window, UINT msg, uintptr_t id, uint32_t) {
  EXPECT_EQ(window, 0);
  EXPECT_EQ(msg, WM_TIMER);
  EXPECT_EQ(id, g_windowless_id);
  if (++g_windowless_ticks == 3) {
    KillTimer(0, id);
    PostQuitMessage(0);
  }
}

TEST(Messages, TimersWithAndWithoutAWindow) {
  g_windowless_ticks = 0;
  g_windowless_id = SetTimer(0, 0, 1, WindowlessTick);
  EXPECT_NE(g_windowless_id, 0u);
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_EQ(g_windowless_ticks, 3);
  EXPECT_EQ(NextTimerTimeout(), -1);

  g_log.clear();
  HWND w = CreateWindow("STATIC", "", LogProc);
  EXPECT_EQ(SetTimer(w, 2, 1), 2u);
  EXPECT_EQ(SetTimer(w, 2, 1), 2u);  // the same timer, restarted
  MSG msg;
  ASSERT_TRUE(GetMessage(msg));
  EXPECT_EQ(msg.hwnd, w);
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 2);
  DispatchMessage(msg);
  EXPECT_EQ(g_log, std::vector<std::string>{"275:2:0"});
  EXPECT_TRUE(KillTimer(w, 2));
  EXPECT_FALSE(KillTimer(w, 2));
  EXPECT_EQ(SetTimer(123456789, 2, 1), 0u);  // not a window of ours
  DestroyWindow(w);
}

TEST(Messages, ADestroyedWindowIsGoneForGood) {
  g_log.clear();
  HWND w = CreateWindow("STATIC", "MessagesTestWindow", LogProc);
  SetTimer(w, 7, 1);
  PostMessage(w, WM_USER, 1, 1);
  EXPECT_EQ(FindWindow("STATIC", "MessagesTestWindow"), w);
  EXPECT_EQ(FindWindow("EDIT", "MessagesTestWindow"), 0);
  EXPECT_EQ(FindWindow("STATIC", "MessagesTestWindo"), 0);
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_EQ(FindWindow("STATIC", "MessagesTestWindow"), 0);
  EXPECT_EQ(SendMessage(w, WM_USER, 1, 1), 0);
  EXPECT_FALSE(PostMessage(w, WM_USER, 1, 1));
  MSG msg;
  EXPECT_FALSE(PeekMessage(msg));  // its queued message and timer went with it
  EXPECT_TRUE(g_log.empty());
  HWND next = CreateWindow("STATIC", "", LogProc);
  EXPECT_NE(next, w);
  EXPECT_EQ(FindWindow("STATIC", ""), 0);  // untitled windows are not published
  DestroyWindow(next);
}

// The other end of a connection to this very process, written by hand: what
// a broken or hostile peer can send.
class RawPeer {
 public:
  RawPeer() {
    using namespace messages_detail;
    Context& c = Ctx();
    EXPECT_EQ(ConnectUnix(c.Path(Format("s%d", c.id_)), fd_), 0);
  }
  // The hello frame with these descriptors attached.
  void SendHello(const messages_detail::Frame& f, const std::vector<int>& fds) {
    iovec part{const_cast<messages_detail::Frame*>(&f), sizeof f};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &part;
    m.msg_iovlen = 1;
    if (!fds.empty()) {
      m.msg_control = control;
      m.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
      cmsghdr* c = CMSG_FIRSTHDR(&m);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
      memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
    }
    ASSERT_EQ(sendmsg(fd_.Get(), &m, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof f));
  }
  void Bell() { ASSERT_EQ(send(fd_.Get(), "", 1, MSG_NOSIGNAL), 1); }
  // Runs this process's side until it closes the connection (true) or
  // `until()` holds (false).
  template <class Until>
  bool ClosedByTheProcess(Until until) {
    for (int i = 0; i < 2000 && !until(); ++i) {
      MSG msg;
      PeekMessage(msg);
      pollfd p{fd_.Get(), POLLIN, 0};
      if (poll(&p, 1, 5) == 1) {
        char bells[64];
        if (recv(fd_.Get(), bells, sizeof bells, MSG_DONTWAIT) == 0) return true;
      }
    }
    return false;
  }
  bool ClosedByTheProcess() {
    return ClosedByTheProcess([] { return false; });
  }

 private:
  messages_detail::FileDescriptor fd_;
};

int Memfd(size_t size, int seals) {
  int fd = memfd_create("test-rings", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  if (seals != 0) {
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
  }
  return fd;
}

// A connection's frames go through rings in shared memory whose descriptor
// comes with the hello. A hello that brings no usable rings, and rings whose
// indices are broken, close that connection and nothing else.
TEST(Messages, RingsThatAreNotSoundCloseTheirConnectionOnly) {
  using namespace messages_detail;
  HWND w = CreateWindow("STATIC", "", LogProc);
  const Frame hello{kHello, kProtocolVersion, 999999, 0, 0, 0};
  constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
  struct Case {
    const char* what;
    Frame frame;
    std::vector<int> fds;
  };
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const Case cases[] = {
      {"no descriptor", hello, {}},
      {"a pipe", hello, {pipe_fds[0]}},
      {"an unsealed memfd", hello, {Memfd(TRingPair::kSize, 0)}},
      {"a memfd of another size", hello, {Memfd(TRingPair::kSize / 2, kSeals)}},
      {"two descriptors",
       hello,
       {Memfd(TRingPair::kSize, kSeals), Memfd(TRingPair::kSize, kSeals)}},
      {"a send before the hello",
       Frame{kSend, 1, w, WM_USER, 0, 0},
       {Memfd(TRingPair::kSize, kSeals)}},
      {"an older protocol", Frame{kHello, 2, 999999, 0, 0, 0}, {Memfd(TRingPair::kSize, kSeals)}},
  };
  for (const Case& c : cases) {
    RawPeer peer;
    peer.SendHello(c.frame, c.fds);
    EXPECT_TRUE(peer.ClosedByTheProcess()) << c.what;
  }
  for (const Case& c : cases)
    for (int fd : c.fds) close(fd);
  close(pipe_fds[1]);

  // Sound rings: a send is answered through them.
  RawPeer peer;
  TRingPair rings;
  FileDescriptor rings_fd(rings.Create());
  ASSERT_GE(rings_fd.Get(), 0);
  peer.SendHello(hello, {rings_fd.Get()});
  const Frame call{kSend, 7, w, WM_USER + 3, 2, 3};
  ASSERT_EQ(rings.out.Write(&call, sizeof call), static_cast<ptrdiff_t>(sizeof call));
  peer.Bell();
  Frame reply{};
  size_t have = 0;
  EXPECT_FALSE(peer.ClosedByTheProcess([&] {
    have += static_cast<size_t>(
        rings.in.Read(reinterpret_cast<char*>(&reply) + have, sizeof reply - have));
    return have == sizeof reply;
  }));
  EXPECT_EQ(reply.kind, kReply);
  EXPECT_EQ(reply.seq, 7u);
  EXPECT_EQ(reply.wparam, 5);

  // The peer claims to have written more than the ring holds.
  void* shared =
      mmap(nullptr, TRingPair::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, rings_fd.Get(), 0);
  ASSERT_NE(shared, MAP_FAILED);
  static_cast<RingShared*>(shared)->head += TRingPair::kCapacity + 1;
  peer.Bell();
  EXPECT_TRUE(peer.ClosedByTheProcess());
  munmap(shared, TRingPair::kSize);
  DestroyWindow(w);
}

// A ring is a byte stream: what is written comes out in order, across its
// end, in pieces when it is fuller than the room that is left.
TEST(FrameRing, CarriesAStreamAcrossItsEndAndRefusesBrokenIndices) {
  using namespace messages_detail;
  TRingPair writer;
  FileDescriptor fd(writer.Create());
  ASSERT_GE(fd.Get(), 0);
  TRingPair reader;  // the same rings, as the peer sees them
  ASSERT_TRUE(reader.Adopt(fd.Get()));
  std::vector<uint8_t> sent(3 * TRingPair::kCapacity + 12345), got(sent.size());
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7 + i / 251);
  size_t written = 0, read = 0;
  while (read < sent.size()) {
    const ptrdiff_t w =
        writer.out.Write(sent.data() + written, std::min<size_t>(sent.size() - written, 100000));
    ASSERT_GE(w, 0);
    written += static_cast<size_t>(w);
    EXPECT_TRUE(reader.in.HasInput() || w == 0);
    const ptrdiff_t r = reader.in.Read(got.data() + read, 70000);
    ASSERT_GE(r, 0);
    read += static_cast<size_t>(r);
  }
  EXPECT_EQ(got, sent);
  EXPECT_FALSE(reader.in.HasInput());

  // A full ring takes nothing more; the reader's index moving backwards
  // breaks it for the writer.
  std::vector<uint8_t> block(TRingPair::kCapacity);
  EXPECT_EQ(writer.out.Write(block.data(), block.size()), static_cast<ptrdiff_t>(block.size()));
  EXPECT_EQ(writer.out.Write(block.data(), 1), 0);
  void* shared = mmap(nullptr, TRingPair::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
  ASSERT_NE(shared, MAP_FAILED);
  static_cast<RingShared*>(shared)->tail -= 1;
  EXPECT_EQ(writer.out.Write(block.data(), 1), -1);
  static_cast<RingShared*>(shared)->head -= 2 * TRingPair::kCapacity;
  EXPECT_EQ(reader.in.Read(block.data(), 1), -1);
  munmap(shared, TRingPair::kSize);
}

TEST(Messages, HandlesOfNoLiveProcessAnswerZero) {
  for (HWND h : {HWND{0}, HWND{-5}, HWND{2000001 << 10}}) {
    EXPECT_EQ(SendMessage(h, WM_USER, 1, 1), 0);
    EXPECT_FALSE(PostMessage(h, WM_USER, 1, 1) && h != 0);
  }
}

// The time a waiting process polls before it blocks: polling stops after a
// few polls in a row found nothing, is tried again now and then, and comes
// back with the first poll that finds what it waited for.
TEST(SpinBudget, StopsAfterMissesProbesWhenIdleAndComesBackOnAHit) {
  using messages_detail::TSpinBudget;
  TSpinBudget spin;
  for (unsigned i = 0; i + 1 < TSpinBudget::kMissesToStop; ++i) {
    EXPECT_EQ(spin.Next(), TSpinBudget::kMaxNs);
    EXPECT_FALSE(spin.Miss());
  }
  spin.Hit();  // a hit forgives the misses before it
  for (unsigned i = 0; i < TSpinBudget::kMissesToStop; ++i) {
    EXPECT_EQ(spin.Next(), TSpinBudget::kMaxNs);
    // The last miss stops polling, and says so.
    EXPECT_EQ(spin.Miss(), i + 1 == TSpinBudget::kMissesToStop);
  }
  // No polling now, but every kProbeEvery-th wait polls once more.
  int probes = 0;
  for (unsigned i = 0; i < 2 * TSpinBudget::kProbeEvery; ++i) {
    const uint64_t budget = spin.Next();
    EXPECT_TRUE(budget == 0 || budget == TSpinBudget::kMaxNs);
    if (budget != 0) {
      ++probes;
      EXPECT_TRUE(spin.Miss());  // a failed probe, as polling stays stopped
    }
  }
  EXPECT_EQ(probes, 2);
  spin.Hit();
  EXPECT_EQ(spin.Next(), TSpinBudget::kMaxNs);
}

TEST(MessageBox, DefaultIsOneLineOnStderrAndHandlersReplaceIt) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(0, "Link broke.\r\nProgram ends", "Dicorum", MB_ICONERROR), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Dicorum: Link broke.  Program ends\n");
  std::vector<std::string> seen;
  TMessageBoxHandler previous = SetMessageBoxHandler(
      [&seen](HWND owner, const std::string& text, const std::string& caption, unsigned flags) {
        seen.push_back(Format("%d|%s|%s|%u", owner, text.c_str(), caption.c_str(), flags));
        return IDNO;
      });
  EXPECT_EQ(MessageBox(3, "t", "c", MB_YESNO), IDNO);
  SetMessageBoxHandler(previous);
  EXPECT_EQ(seen, std::vector<std::string>{"3|t|c|4"});
}

// The process context is made once per process: cases that need a fresh one
// run this test program again, alone, with DICORUM_FRESH_PROCESS set.
bool InFreshProcess() { return getenv("DICORUM_FRESH_PROCESS") != nullptr; }

int RunFresh(const std::string& test) {
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {const_cast<char*>("fresh"), filter.data(), nullptr};
  std::vector<std::string> env_strings{"DICORUM_FRESH_PROCESS=1"};
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(Fresh, ATitleFileCutShortIsAnErrorWithItsReason) {
  if (!InFreshProcess()) GTEST_SKIP() << "run by Messages.FreshProcessCases";
  // The file system takes 4 bytes of the title file, then refuses the rest.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{4, 4};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  try {
    CreateWindow("STATIC", "A title longer than four bytes", LogProc);
    ADD_FAILURE() << "a title file cut short was taken";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, EFBIG) << e.Message();
  }
}

TEST(Fresh, TheStaleSocketSweepDoesNotWaitForALiveButFullListener) {
  if (!InFreshProcess()) GTEST_SKIP() << "run by Messages.FreshProcessCases";
  alarm(20);  // a hang is the fault this looks for
  // A listener that never accepts, its backlog full.
  char tmpl[] = "/tmp/dicorum-fullbacklog-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  const std::string folder = std::string(tmpl) + "/dicorum";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/s999999";
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  for (int i = 0; i < 100; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
  }
  HWND w = CreateWindow("STATIC", "", LogProc);
  EXPECT_GT(w, 0);
  EXPECT_EQ(access(path.c_str(), F_OK), 0) << "a live listener's socket was removed";
  DestroyWindow(w);
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
}

TEST(Messages, FreshProcessCases) {
  if (InFreshProcess()) GTEST_SKIP();
  for (const char* test : {"Fresh.ATitleFileCutShortIsAnErrorWithItsReason",
                           "Fresh.TheStaleSocketSweepDoesNotWaitForALiveButFullListener"}) {
    const int status = RunFresh(test);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test << ": status " << status;
  }
}

}  // namespace
