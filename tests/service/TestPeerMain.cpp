// A client of the service in a process of its own: connects, says "ready" on
// standard output and then serves its link windows until it is killed.
#include <cstdio>
#include <exception>

#include "link/RemoteMethods.h"
#include "platform/Messages.h"
#include "tests/service/ServiceClient.h"

int main() {
  try {
    const HWND manager = FindWindow(kStaticClass, LinkProtocol::ManagerWindowTitle);
    if (manager == 0) {
      std::fprintf(stderr, "no service\n");
      return 2;
    }
    svctest::TClient client(manager, 1, u"/test/peer");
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
