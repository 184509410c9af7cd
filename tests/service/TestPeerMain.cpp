// A client of the service in a process of its own: connects, opens the
// dictionary named on its command line (if any) in a base set of its own,
// with a second argument also opens an update bracket on it, says "ready" and
// the window of its control object on standard output and then serves its
// link windows until it is killed or told to end its session.
//
// The control object (TPeerControl) answers kCheckSession: the peer then
// uses its session (the file list, closing its base, freeing its base set)
// and disconnects, answers 1 when every call worked, else prints the first
// failure and answers 2, and ends.
//
// With "--hammer ROUNDS DIC TITLE" it says "ready" and then, ROUNDS times,
// connects a second client of its own and walks the shared objects (the
// manager, the base manager) and a base set of its own, checking every
// answer; it ends with 0 when every call gave what it must, else prints the
// first failure and ends with 1.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/RemoteMethods.h"
#include "platform/Messages.h"
#include "tests/service/ServiceClient.h"

namespace {

class TPeerControl : public TLinkObject {
 public:
  static constexpr UINT kCheckSession = WM_USER + 300;

  TPeerControl(svctest::TClient& client, std::unique_ptr<svctest::TProxy>& set,
               std::unique_ptr<svctest::TProxy>& base, std::u16string dic)
      : TLinkObject(nullptr), client_(client), set_(set), base_(base), dic_(std::move(dic)) {}

  void Dispatch(TMessage& m) override {
    if (m.Msg != kCheckSession) return TLinkObject::Dispatch(m);
    m.Result = 2;
    try {
      if (set_) {
        const std::vector<std::u16string> files = svctest::TClient::GetFileList(*set_);
        if (files.size() != 1 || files[0] != dic_) throw Exception("wrong file list");
        svctest::TClient::CloseBase(*set_, base_->Peer);
        client_.FreeBaseSet(*set_);
      }
      client_.Disconnect();
      m.Result = 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "session check: %s\n", e.what());
    }
    PostQuitMessage(0);
  }

 private:
  svctest::TClient& client_;
  std::unique_ptr<svctest::TProxy>& set_;
  std::unique_ptr<svctest::TProxy>& base_;
  std::u16string dic_;
};

int Hammer(HWND manager, int rounds, const std::u16string& dic, const std::u16string& title) {
  using svctest::TClient;
  svctest::TClient client(manager, 1, u"/test/hammer");
  std::printf("ready\n");
  std::fflush(stdout);
  for (int round = 0; round < rounds; ++round) {
    // Connect and Disconnect run on the manager, which every client shares.
    svctest::TClient second(manager, 1, u"/test/hammer/second");
    auto set = client.NewBaseSet();
    const std::vector<std::u16string> files = TClient::GetFileList(*set);
    if (files.size() != 1 || files[0] != dic) throw Exception("wrong file list");
    auto base = TClient::OpenBase(*set, dic);
    auto cursor = TClient::NewCursor(*set);
    if (!TClient::Seek(*cursor, title) || cursor->Title != title)
      throw Exception("seek found " + WideToUtf8(cursor->Title));
    if (TClient::Body(*cursor, base->Peer) != u"body of " + title) throw Exception("wrong body");
    TClient::FreeCursor(*set, cursor->Peer);
    TClient::CloseBase(*set, base->Peer);
    client.FreeBaseSet(*set);
    second.Disconnect();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const HWND manager = FindWindow(kStaticClass, LinkProtocol::ManagerWindowTitle);
    if (manager == 0) {
      std::fprintf(stderr, "no service\n");
      return 2;
    }
    if (argc == 5 && std::string(argv[1]) == "--hammer")
      return Hammer(manager, std::atoi(argv[2]), Utf8ToWide(argv[3]), Utf8ToWide(argv[4]));
    svctest::TClient client(manager, 1, u"/test/peer");
    std::unique_ptr<svctest::TProxy> set, base;
    if (argc > 1) {
      set = client.NewBaseSet();
      base = svctest::TClient::OpenBase(*set, Utf8ToWide(argv[1]));
      if (argc > 2) {  // an update bracket left open, with one change in it
        base->Args();
        base->Call(LinkMsg::BeginUpdate);
        svctest::TClient::Put(*base, u"peer", u"pending");
      }
    }
    TPeerControl control(client, set, base, argc > 1 ? Utf8ToWide(argv[1]) : std::u16string());
    std::printf("ready %d\n", control.Handle);
    std::fflush(stdout);
    MSG msg;
    while (GetMessage(msg)) DispatchMessage(msg);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
