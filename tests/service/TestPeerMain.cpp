// A client of the service in a process of its own: connects, opens the
// dictionary named on its command line (if any) in a base set of its own,
// with a second argument also opens an update bracket on it, says "ready" on standard output and
// then serves its link windows until it is killed.
#include <cstdio>
#include <exception>
#include <memory>

#include "link/RemoteMethods.h"
#include "platform/Messages.h"
#include "tests/service/ServiceClient.h"

int main(int argc, char** argv) {
  try {
    const HWND manager = FindWindow(kStaticClass, LinkProtocol::ManagerWindowTitle);
    if (manager == 0) {
      std::fprintf(stderr, "no service\n");
      return 2;
    }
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
    std::printf("ready\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessage(msg)) DispatchMessage(msg);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
