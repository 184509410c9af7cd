// A client of the service in a process of its own: connects, opens the
// dictionary named on its command line (if any) in a base set of its own,
// with a second argument also opens an update bracket on it, says "ready" and
// the window of its control object on standard output and then serves its
// link windows until it is killed or told to end its session.
//
// The control object (TPeerControl) answers kCheckSession: the peer then
// uses its session (the file list, closing its base, freeing its base set)
// and disconnects, answers 1 when every call worked, else prints the first
// failure and answers 2, and ends. It answers kEndUpdate by closing the
// update bracket of its base: 1 when that worked, else 2 (and the message).
//
// With "--hammer ROUNDS DIC TITLE" it says "ready" and then, ROUNDS times,
// connects a second client of its own and walks the shared objects (the
// manager, the base manager) and a base set of its own, checking every
// answer; it ends with 0 when every call gave what it must, else prints the
// first failure and ends with 1.
//
// With "--soak CALLS SEED DIC TITLES" it says "ready" and then makes CALLS
// remote calls on the dictionary DIC, whose titles are t00000 ... (TITLES of
// them) with bodies "g<generation> <title>": lookups, seeks, batch reads
// (link protocol version 2) and the title list's moves over three cursors,
// chosen by SEED. Every answer is checked against the request it answers,
// and a batch must come whole from one generation of the dictionary. Ends
// with 0, or prints the first failure and ends with 1.
#include <poll.h>

#include <cerrno>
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
  static constexpr UINT kEndUpdate = WM_USER + 301;

  TPeerControl(svctest::TClient& client, std::unique_ptr<svctest::TProxy>& set,
               std::unique_ptr<svctest::TProxy>& base, std::u16string dic)
      : TLinkObject(nullptr), client_(client), set_(set), base_(base), dic_(std::move(dic)) {}

  void Dispatch(TMessage& m) override {
    if (m.Msg == kEndUpdate) {
      m.Result = 2;
      try {
        if (!base_) throw Exception("no base");
        base_->Args();
        base_->Call(LinkMsg::EndUpdate);
        m.Result = 1;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "end update: %s\n", e.what());
      }
      return;
    }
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

std::u16string SoakTitle(int i) { return Utf8ToWide(Format("t%05d", i)); }

// "g<n> <title>" for the title: the generation n, else -1.
int Generation(const std::u16string& body, const std::u16string& title) {
  const size_t space = body.find(u' ');
  if (body.size() < 2 || body[0] != u'g' || space == std::u16string::npos ||
      body.substr(space + 1) != title)
    return -1;
  return std::atoi(WideToUtf8(body.substr(1, space - 1)).c_str());
}

int Soak(HWND manager, int calls, unsigned seed, const std::u16string& dic, int titles) {
  using svctest::TClient;
  using svctest::TProxy;
  TClient client(manager, LinkProtocol::Version, u"/test/soak");
  auto set = client.NewBaseSet();
  auto base = TClient::OpenBase(*set, dic);
  auto main_cursor = TClient::NewCursor(*set);
  auto sel = TClient::NewCursor(*set);
  auto frame = TClient::NewCursor(*set);
  std::printf("ready\n");
  std::fflush(stdout);
  auto fail = [](const std::string& what) { throw Exception(what); };
  unsigned state = seed * 2654435761u + 1;
  auto random = [&state](int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) % static_cast<unsigned>(n));
  };
  // A batch read of up to `count` entries; checks order, positions, and that
  // every body is its title's, of one generation.
  auto read = [&](TProxy& cursor, int count, bool bodies, int from_next) {
    TTransferMan& t = cursor.Args();
    t.WriteInteger(LinkItem::Count, count);
    t.WriteInteger(LinkItem::WithBodies, bodies ? 1 : 0);
    t.WriteInteger(LinkItem::ReadFrom, from_next);
    cursor.Call(LinkMsg::ReadEntries);
    TTransferMan& r = *cursor.Transfer;
    const int32_t n = r.ReadInteger(LinkItem::Count);
    if (n < 0 || n > count) fail("batch count " + std::to_string(n));
    std::vector<std::u16string> got;
    int generation = 0;
    int32_t last_position = -1;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t position = r.ReadInteger(LinkItem::Position);
      std::u16string title = r.ReadWideString(LinkItem::Title);
      if (title != SoakTitle(position - 1)) fail("batch entry " + WideToUtf8(title));
      if (last_position >= 0 && position != last_position + 1) fail("batch positions");
      last_position = position;
      if (bodies) {
        if (r.ReadInteger(LinkItem::Count) != 1) fail("batch bases");
        if (r.ReadInteger(LinkItem::Handle) != base->Peer) fail("batch base");
        const int g = Generation(r.ReadWideString(LinkItem::Body), title);
        if (g < 0 || (generation != 0 && g != generation)) fail("batch mixes generations");
        generation = g;
      }
      got.push_back(std::move(title));
    }
    r.ReadInteger(LinkItem::Outcome);
    if (r.NextItemIs(LinkItem::RefusedCode)) fail("batch refused");
    if (n > 0 && cursor.Title != got.back()) fail("cursor not on the last entry read");
    return got;
  };
  for (int call = 0; call < calls;) {
    switch (random(4)) {
      case 0: {  // lookup: the exact title, then its body
        const std::u16string title = SoakTitle(random(titles));
        if (!TClient::Seek(*main_cursor, title) || main_cursor->Title != title)
          fail("seek " + WideToUtf8(title) + " gave " + WideToUtf8(main_cursor->Title));
        if (Generation(TClient::Body(*main_cursor, base->Peer), title) < 0)
          fail("body of " + WideToUtf8(title));
        call += 2;
        break;
      }
      case 1: {  // seek: a prefix lands on the smallest title with it
        const int i = random(titles);
        const std::u16string title = SoakTitle(i);
        const std::u16string prefix = title.substr(0, 5);
        if (!TClient::Seek(*main_cursor, prefix) || main_cursor->Title != SoakTitle(i - i % 10))
          fail("seek " + WideToUtf8(prefix) + " gave " + WideToUtf8(main_cursor->Title));
        call += 1;
        break;
      }
      case 2: {  // a dump's batch: from the current title, with bodies
        read(*main_cursor, 1 + random(50), true, random(2));
        call += 1;
        break;
      }
      default: {  // the title list: select, then fill the frame from it
        sel->Args().WriteInteger(LinkItem::Handle, main_cursor->Peer);
        sel->Call(LinkMsg::Assign);
        if (sel->Position != main_cursor->Position) fail("assign");
        frame->Args().WriteInteger(LinkItem::Handle, sel->Peer);
        frame->Call(LinkMsg::Assign);
        const std::vector<std::u16string> rows = read(*frame, 10, false, 0);
        if (rows.empty() || rows.front() != sel->Title) fail("frame");
        // One row up from the frame's last row.
        const bool moved = TClient::Move(*frame, LinkMsg::Prior);
        if (rows.size() >= 2 ? !moved || frame->Title != rows[rows.size() - 2]
                             : moved && frame->Title >= rows.front())
          fail("prior");
        call += 4;
        break;
      }
    }
  }
  // The objects go when the test says so (its standard input ends), with
  // the link served meanwhile: a base may be freed while the service is
  // telling it of a rebuild (the service deletes it once that call is over).
  std::printf("done\n");
  std::fflush(stdout);
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {LinkEventFd(), POLLIN, 0}};
    if (::poll(fds, 2, NextTimerTimeout()) < 0 && errno != EINTR) fail("poll");
    int code = 0;
    ProcessPending(code);
    if (fds[0].revents != 0) break;
  }
  TClient::FreeCursor(*set, frame->Peer);
  TClient::FreeCursor(*set, sel->Peer);
  TClient::FreeCursor(*set, main_cursor->Peer);
  TClient::CloseBase(*set, base->Peer);
  client.FreeBaseSet(*set);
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
    if (argc == 6 && std::string(argv[1]) == "--soak")
      return Soak(manager, std::atoi(argv[2]), static_cast<unsigned>(std::atoi(argv[3])),
                  Utf8ToWide(argv[4]), std::atoi(argv[5]));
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
