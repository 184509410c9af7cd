// Remote calls across two real processes: this test and link_test_peer.
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/LinkShared.h"
#include "link/tests/TestSupport.h"
#include "platform/MessageBox.h"
#include "platform/MessageContext.h"

namespace {

auto* const g_runtime = static_cast<PrivateRuntimeFolder*>(
    ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder));

// The caller: answers the helper's call-back while it waits for its own call.
class TCaller : public TLinkObject {
 public:
  using TLinkObject::TLinkObject;
  std::vector<std::string> log;
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_USER + 50 || m.Msg == WM_TIMER) {
      log.push_back(m.Msg == WM_TIMER ? "timer" : "posted");
      KillTimer(Handle, 9);
      return;
    }
    if (m.Msg == PeerMsg::Callee) {
      log.push_back("callee");
      int32_t v = Transfer->ReadInteger(30);
      Transfer->ResetWrite();
      Transfer->WriteInteger(31, v + 5);
      return;
    }
    TLinkObject::Dispatch(m);
  }
};

class RemoteCall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(peer_.Handle(), 0) << "link_test_peer did not start";
    caller_ = std::make_unique<TCaller>(nullptr);
    caller_->Peer = peer_.Handle();
  }
  void TearDown() override {
    caller_.reset();
    if (PostMessage(peer_.Handle(), PeerMsg::Quit, 0, 0)) {
      int status = peer_.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  TTransferMan& T() { return *caller_->Transfer; }

  PeerProcess peer_;
  std::unique_ptr<TCaller> caller_;
};

TEST_F(RemoteCall, ArgumentsAndResultsCrossBothWays) {
  EXPECT_EQ(FindWindow("STATIC", "LinkTestPeer"), peer_.Handle());
  T().ResetWrite();
  T().WriteInteger(10, 41);
  T().WriteWideString(11, u"\u0416abc");
  T().WriteDouble(12, 1.25);
  caller_->Query(PeerMsg::Echo);
  EXPECT_EQ(T().ReadInteger(20), 42);
  EXPECT_EQ(T().ReadWideString(21), u"cba\u0416");
  EXPECT_EQ(T().ReadDouble(22), 2.5);
  // A second call reads from the same, cached view.
  int32_t first_view = T().ReadID();
  T().ResetWrite();
  T().WriteInteger(10, 1);
  T().WriteWideString(11, u"");
  T().WriteDouble(12, 0);
  caller_->Query(PeerMsg::Echo);
  EXPECT_EQ(T().ReadID(), first_view);
  EXPECT_EQ(T().ReadInteger(20), 2);
  EXPECT_EQ(T().ReadWideString(21), u"");
}

TEST_F(RemoteCall, PeerZeroSendsNothing) {
  caller_->Peer = 0;
  int32_t read_before = T().ReadID();
  caller_->Query(PeerMsg::Die);  // would end the helper if it were sent
  EXPECT_EQ(T().ReadID(), read_before);
  EXPECT_EQ(SendMessage(peer_.Handle(), 0x465, 5, 0), 5);
}

TEST_F(RemoteCall, ErrorsArriveAsTheFailureTableSays) {
  struct Case {
    UINT method;
    bool remote;  // ERemote (silent) rather than a plain Exception
    int code;
    std::string text;
  };
  const Case cases[] = {
      {PeerMsg::RaiseLocal, true, 183, "Base is busy"},
      {PeerMsg::RaisePlain, true, 1, "Plain failure"},
      {PeerMsg::Unhandled, false, 0, Format("Method %d not implemented", PeerMsg::Unhandled)},
      {PeerMsg::BadStatus, false, 0,
       Format("Unknown answer 7 from remote on query %d", PeerMsg::BadStatus)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      caller_->Query(c.method);
      ADD_FAILURE() << "no exception";
    } catch (const ERemote& e) {
      EXPECT_TRUE(c.remote);
      EXPECT_EQ(e.Message(), c.text);
      EXPECT_EQ(e.HelpContext, c.code);
    } catch (const EAbort&) {
      ADD_FAILURE() << "a silent abort that is not ERemote";
    } catch (const Exception& e) {
      EXPECT_FALSE(c.remote);
      EXPECT_EQ(e.Message(), c.text);
    }
  }
  // A silent abort in the callee is a success with what was written.
  caller_->Query(PeerMsg::RaiseAbort);
  EXPECT_EQ(T().ReadInteger(20), 77);
}

TEST_F(RemoteCall, AGrownBufferAnswersUnderItsNewNumber) {
  T().ResetWrite();
  T().WriteInteger(10, 1);
  caller_->Query(PeerMsg::Grow);
  EXPECT_EQ(T().ReadWideString(21), u"x");
  int32_t small = T().ReadInteger(20);

  T().ResetWrite();
  T().WriteInteger(10, 100000);
  caller_->Query(PeerMsg::Grow);
  EXPECT_EQ(T().ReadWideString(21), std::u16string(100000, u'x'));
  int32_t grown = T().ReadInteger(20);
  EXPECT_NE(grown, small);
  // The old buffer's name is gone with the growth.
  EXPECT_THROW(TSharedMemory::OpenReadOnly(SharedMemoryName(Format("Transfer%d", small))),
               EOSError);
}

TEST_F(RemoteCall, AnAnswerManyTimesTheLinksRingArrivesWhole) {
  // 6 MB of answer through rings of 256 KiB: it crosses in pieces, each
  // side waking the other as it writes and makes room.
  constexpr int32_t kChars = 3'000'000;
  for (int round = 0; round < 2; ++round) {
    T().ResetWrite();
    T().WriteInteger(10, kChars + round);
    caller_->Query(PeerMsg::Grow);
    std::u16string got = T().ReadWideString(21);
    EXPECT_EQ(got.size(), static_cast<size_t>(kChars + round));
    EXPECT_EQ(got.find_first_not_of(u'x'), std::u16string::npos);
  }
}

TEST_F(RemoteCall, CalleeCallsBackTheWaitingCaller) {
  // Only sent messages run while the caller waits: not what is posted, not timers.
  ASSERT_TRUE(PostMessage(caller_->Handle, WM_USER + 50, 0, 0));
  SetTimer(caller_->Handle, 9, 1);
  T().ResetWrite();
  T().WriteInteger(10, 4);
  caller_->Query(PeerMsg::CallBack);
  EXPECT_EQ(T().ReadInteger(20), 4 * 10 + 5 + 1);
  EXPECT_EQ(caller_->log, std::vector<std::string>{"callee"});
  MSG msg;
  ASSERT_TRUE(GetMessage(msg));
  DispatchMessage(msg);
  EXPECT_EQ(caller_->log, (std::vector<std::string>{"callee", "posted"}));
}

// A window of ours that raises while the peer calls it back during our own
// call: with a sink the error goes there and our call ends as the peer
// answers it; without one it leaves through our call, as it always did.
TEST_F(RemoteCall, AnErrorOfANestedHandlerGoesToTheSinkNotOutOfTheWaitingSend) {
  const HWND raiser =
      CreateWindow("RaiserClass", "raiser", [](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == PeerMsg::SendBackTo) throw std::runtime_error(Format("raised %d", int(wp)));
        return DefWindowProc(w, msg, wp, lp);
      });
  ASSERT_NE(raiser, 0);
  static std::vector<std::string> sunk;
  sunk.clear();
  SetNestedErrorSink([](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      sunk.push_back(e.what());
    }
  });
  // The peer's own call back got no answer: it answers 0.
  EXPECT_EQ(SendMessage(peer_.Handle(), PeerMsg::SendBack, raiser, 7), 0);
  EXPECT_EQ(sunk, std::vector<std::string>{"raised 7"});
  // The link is whole: the next call is answered.
  EXPECT_EQ(SendMessage(peer_.Handle(), 0x465, 5, 0), 5);

  SetNestedErrorSink(nullptr);
  EXPECT_THROW(SendMessage(peer_.Handle(), PeerMsg::SendBack, raiser, 8), std::runtime_error);
  EXPECT_EQ(sunk.size(), 1u);
  DestroyWindow(raiser);
}

TEST_F(RemoteCall, PingEchoesWParamWithoutBuffers) {
  int32_t read_before = T().ReadID();
  for (WPARAM w : {WPARAM{1}, WPARAM{12345}, WPARAM{-7}, WPARAM{INT32_MAX}})
    EXPECT_EQ(SendMessage(peer_.Handle(), 0x465, w, 0), w);
  EXPECT_EQ(T().ReadID(), read_before);
}

TEST_F(RemoteCall, HostileAnswersAreRefused) {
  const int32_t query = -static_cast<int32_t>(PeerMsg::Hostile);
  for (int which = 1; which <= 4; ++which) {
    SCOPED_TRACE(which);
    T().ResetWrite();
    T().WriteInteger(10, which);
    caller_->Query(PeerMsg::Hostile);
    try {
      if (which == 4)
        T().ReadDouble(22);
      else
        T().ReadWideString(21);
      ADD_FAILURE() << "read a malformed item";
    } catch (const ELocal& e) {
      EXPECT_EQ(e.HelpContext, 5);
      EXPECT_NE(e.Message().find(Format("Query %d", query)), std::string::npos) << e.Message();
    }
  }
}

// Receives what the helper floods us with.
class TFloodSink : public TLinkObject {
 public:
  using TLinkObject::TLinkObject;
  int items = 0;
  bool done = false;       // the helper's flood has arrived whole
  bool peer_done = false;  // the helper has taken in all of ours
  void Dispatch(TMessage& m) override {
    if (m.Msg == PeerMsg::FloodItem) {
      EXPECT_EQ(m.WParam, items);  // in order, none lost
      ++items;
    } else if (m.Msg == PeerMsg::FloodDone) {
      done = true;
    } else if (m.Msg == PeerMsg::SendBackTo) {
      peer_done = true;
      PostMessage(Handle, WM_NULL, 0, 0);  // sent, not posted: wake the loop
    } else {
      TLinkObject::Dispatch(m);
    }
  }
};

TEST_F(RemoteCall, TwoProcessesPostingToEachOtherWithoutReadingDoNotLockUp) {
  // Far more than the sockets hold: with blocking writes each side would
  // wait for the other to read.
  constexpr int kCount = 100000;
  TFloodSink sink(nullptr);
  ASSERT_TRUE(PostMessage(peer_.Handle(), PeerMsg::Flood, sink.Handle, kCount));
  for (int i = 0; i < kCount; ++i)
    ASSERT_TRUE(PostMessage(peer_.Handle(), PeerMsg::FloodItem, i, 0));
  // Posted after our flood, so the helper calls back once it has run it all.
  ASSERT_TRUE(PostMessage(peer_.Handle(), PeerMsg::SendBack, sink.Handle, 0));
  MSG msg;
  while (!(sink.done && sink.peer_done) && GetMessage(msg)) DispatchMessage(msg);
  EXPECT_EQ(sink.items, kCount);
  EXPECT_EQ(SendMessage(peer_.Handle(), PeerMsg::FloodCount, 0, 0), kCount);
}

TEST_F(RemoteCall, AStoppedPeerMissesItsDeadlineAndCountsAsGone) {
  LRESULT result = 0;
  ASSERT_TRUE(SendMessageTimeout(peer_.Handle(), 0x465, 41, 0, 60000, &result));
  EXPECT_EQ(result, 41);
  ASSERT_EQ(kill(peer_.Pid(), SIGSTOP), 0);
  EXPECT_FALSE(SendMessageTimeout(peer_.Handle(), 0x465, 42, 0, 200, &result));
  EXPECT_EQ(result, 0);
  // Gone from now on, even once it runs again: nothing waits for it.
  ASSERT_EQ(kill(peer_.Pid(), SIGCONT), 0);
  EXPECT_EQ(SendMessage(peer_.Handle(), 0x465, 43, 0), 0);
  EXPECT_FALSE(PostMessage(peer_.Handle(), PeerMsg::Quit, 0, 0));
}

// A peer that sends something just as the wait for its answer runs out has
// shown a sign of life: the last look at what arrived counts it, the wait
// goes on, and the answer that follows is taken.
TEST_F(RemoteCall, ASignOfLifeThatArrivesAtTheDeadlineKeepsTheCallWaiting) {
  static std::string folder;
  folder = std::string(getenv("XDG_RUNTIME_DIR")) + "/";
  std::filesystem::remove(folder + PeerMsg::kDeadlinePassed);
  std::filesystem::remove(folder + PeerMsg::kSignPosted);
  // At the deadline the peer is told to post, and the probe returns once
  // the post is in our ring, before the send looks at it.
  messages_detail::SetDeadlineProbe([] {
    std::ofstream(folder + PeerMsg::kDeadlinePassed) << "passed";
    for (int i = 0; i < 20000 && !std::filesystem::exists(folder + PeerMsg::kSignPosted); ++i)
      usleep(1000);
  });
  LRESULT result = 0;
  const bool answered = SendMessageTimeout(peer_.Handle(), PeerMsg::SignAtDeadline, caller_->Handle,
                                           0, 1000, &result);
  messages_detail::SetDeadlineProbe(nullptr);
  EXPECT_TRUE(answered);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(std::filesystem::exists(folder + PeerMsg::kSignPosted));
}

// A process that waits for a slow peer and meanwhile runs a long call of a
// third process does not hold that time against the peer it waits for.
TEST_F(RemoteCall, TimeSpentOnAnotherProcessesCallDoesNotCountAgainstThePeer) {
  class TSlowHandler : public TLinkObject {
   public:
    using TLinkObject::TLinkObject;
    void Dispatch(TMessage& m) override {
      if (m.Msg != PeerMsg::SendBackTo) return TLinkObject::Dispatch(m);
      usleep(500'000);
      m.Result = 7;
    }
  } slow(nullptr);
  PeerProcess third("LinkTestPeer2");
  ASSERT_GT(third.Handle(), 0);
  // The third process calls `slow` as soon as it reads this, while we wait
  // 300 ms at most for a peer that answers after 600 ms.
  ASSERT_TRUE(PostMessage(third.Handle(), PeerMsg::SendBack, slow.Handle, 0));
  LRESULT result = 0;
  EXPECT_TRUE(SendMessageTimeout(peer_.Handle(), PeerMsg::SleepThenAnswer, 600, 0, 300, &result));
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(PostMessage(third.Handle(), PeerMsg::Quit, 0, 0));
  EXPECT_EQ(third.Wait(), 0);
}

// A process moved onto one CPU after it started: once its polls keep failing
// it looks at its CPUs again and polls yielding the CPU to its peer, and it
// stops yielding when it has its CPUs back.
TEST_F(RemoteCall, AProcessMovedOntoOneCpuAfterItStartedYieldsWhileItPolls) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "this process may run on one CPU only";
  const messages_detail::Context& context = messages_detail::Ctx();
  ASSERT_FALSE(context.PollsYield());
  struct TAffinity {
    const cpu_set_t& all;
    ~TAffinity() { sched_setaffinity(0, sizeof all, &all); }
  } restore{all};
  // The peer answers each call after 20 ms, so the polls miss; a poll of a
  // process the machine held back for longer finds the answer there and
  // starts the count again, so a few rounds are allowed.
  auto missedPollsUntil = [&](bool yields) {
    for (unsigned i = 0; i < 8 * messages_detail::TSpinBudget::kMissesToStop; ++i) {
      if (context.PollsYield() == yields) return;
      ASSERT_EQ(SendMessage(peer_.Handle(), PeerMsg::SleepThenAnswer, 20, 0), 1);
    }
  };
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  missedPollsUntil(true);
  EXPECT_TRUE(context.PollsYield());
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  missedPollsUntil(false);
  EXPECT_FALSE(context.PollsYield());
}

TEST_F(RemoteCall, APeerKilledDuringTheCallFailsItWithoutHanging) {
  try {
    caller_->Query(PeerMsg::Die);
    ADD_FAILURE() << "no exception";
  } catch (const ELocal& e) {
    EXPECT_EQ(e.HelpContext, 4);
    EXPECT_EQ(e.Message(), Format("Empty read buffer. Query %d", -static_cast<int>(PeerMsg::Die)));
  }
  int status = peer_.Wait();
  EXPECT_TRUE(WIFSIGNALED(status));
  // The window is gone for good: calls and pings answer 0 at once.
  EXPECT_EQ(SendMessage(peer_.Handle(), 0x465, 9, 0), 0);
  EXPECT_FALSE(PostMessage(peer_.Handle(), PeerMsg::Quit, 0, 0));
  EXPECT_EQ(FindWindow("STATIC", "LinkTestPeer"), 0);
}

}  // namespace
