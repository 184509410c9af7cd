// link_test_peer: the other side of the link tests. Creates one link object
// whose window bears the title given as the first argument, prints the
// window's handle on standard output, and serves until it is told to quit.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "link/LinkShared.h"
#include "link/tests/PeerProtocol.h"

namespace {

class TPeerObject : public TLinkObject {
 public:
  using TLinkObject::TLinkObject;

  void Dispatch(TMessage& m) override {
    TTransferMan& t = *Transfer;
    switch (m.Msg) {
      case PeerMsg::Echo: {
        int32_t i = t.ReadInteger(10);
        std::u16string s = t.ReadWideString(11);
        double d = t.ReadDouble(12);
        std::reverse(s.begin(), s.end());
        t.ResetWrite();
        t.WriteInteger(20, i + 1);
        t.WriteWideString(21, s);
        t.WriteDouble(22, d * 2);
        return;
      }
      case PeerMsg::RaiseLocal:
        throw ELocal("Base is busy", 183);
      case PeerMsg::RaisePlain:
        throw Exception("Plain failure");
      case PeerMsg::RaiseAbort:
        t.ResetWrite();
        t.WriteInteger(20, 77);
        throw EAbort();
      case PeerMsg::Grow: {
        int32_t n = t.ReadInteger(10);
        t.ResetWrite();
        t.WriteWideString(21, std::u16string(static_cast<size_t>(n), u'x'));
        t.WriteInteger(20, 0);
        // The number is known once the last item is written.
        int32_t id = t.WriteID();
        memcpy(const_cast<uint8_t*>(t.WriteBuffer()) + t.WritePos() - 4, &id, 4);
        return;
      }
      case PeerMsg::CallBack: {
        int32_t v = t.ReadInteger(10);
        Peer = static_cast<HWND>(m.WParam);
        t.ResetWrite();
        t.WriteInteger(30, v * 10);
        Query(PeerMsg::Callee);
        int32_t r = t.ReadInteger(31);
        t.ResetWrite();
        t.WriteInteger(20, r + 1);
        return;
      }
      case PeerMsg::Die:
        kill(getpid(), SIGKILL);
        return;
      case PeerMsg::BadStatus:
        t.WriteStatus(7);
        return;
      case PeerMsg::Hostile:
        WriteHostile(t.ReadInteger(10));
        return;
      case PeerMsg::Quit:
        PostQuitMessage(static_cast<int>(m.WParam));
        return;
      case PeerMsg::Flood:
        for (LPARAM i = 0; i < m.LParam; ++i)
          PostMessage(static_cast<HWND>(m.WParam), PeerMsg::FloodItem, i, 0);
        PostMessage(static_cast<HWND>(m.WParam), PeerMsg::FloodDone, 0, 0);
        return;
      case PeerMsg::FloodItem:
        ++flood_items_;
        return;
      case PeerMsg::FloodCount:
        m.Result = flood_items_;
        return;
      case PeerMsg::SendBack:
        m.Result = SendMessage(static_cast<HWND>(m.WParam), PeerMsg::SendBackTo, m.LParam, 0);
        return;
      case PeerMsg::SleepThenAnswer:
        usleep(static_cast<useconds_t>(m.WParam) * 1000);
        m.Result = 1;
        return;
      case PeerMsg::SignAtDeadline: {
        const std::string folder = std::string(getenv("XDG_RUNTIME_DIR")) + "/";
        for (int i = 0; i < 20000 && !std::filesystem::exists(folder + PeerMsg::kDeadlinePassed);
             ++i)
          usleep(1000);
        PostMessage(static_cast<HWND>(m.WParam), PeerMsg::LateSign, 0, 0);
        std::ofstream(folder + PeerMsg::kSignPosted) << "posted";
        usleep(100'000);
        m.Result = 1;
        return;
      }
      default:
        TLinkObject::Dispatch(m);
    }
  }

 private:
  LRESULT flood_items_ = 0;

  // Answers that lie about their items.
  void WriteHostile(int32_t which) {
    TTransferMan& t = *Transfer;
    t.ResetWrite();
    int32_t length = 0;
    // The buffer may move while items are written: patch it afterwards.
    auto raw = [&t] { return const_cast<uint8_t*>(t.WriteBuffer()); };
    switch (which) {
      case 1:  // a string longer than the buffer
        t.WriteWideString(21, u"abc");
        length = 0x7FFFFFF0;
        memcpy(raw() + 6, &length, 4);
        break;
      case 2:  // an odd byte count
        t.WriteWideString(21, u"abc");
        length = 3;
        memcpy(raw() + 6, &length, 4);
        break;
      case 3:  // a negative byte count
        t.WriteWideString(21, u"abc");
        length = -2;
        memcpy(raw() + 6, &length, 4);
        break;
      case 4:  // an Integer at the very end, to be read as a Double
        t.Grow(16);
        t.WriteInteger(22, 5);
        break;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  NextWindowName = argc > 1 ? argv[1] : "LinkTestPeer";
  auto peer = std::make_unique<TPeerObject>(nullptr);
  NextWindowName.clear();
  printf("%d\n", peer->Handle);
  fflush(stdout);
  MSG msg;
  while (GetMessage(msg)) DispatchMessage(msg);
  return static_cast<int>(msg.wParam);
}
