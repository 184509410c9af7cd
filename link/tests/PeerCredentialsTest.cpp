// A process of another user can neither call into our windows nor be called
// by us. Needs root, to start the helper as user "nobody".
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>

#include "link/tests/TestSupport.h"
#include "platform/SysUtils.h"

namespace {

constexpr uid_t kNobody = 65534;

void BecomeNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
}

TEST(PeerCredentials, AnotherUserIsRefusedBothWays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
  namespace fs = std::filesystem;
  const std::string ours = getenv("XDG_RUNTIME_DIR");
  IsLocalWindow(0);  // sets up this process's own side in our folder first
  // Whatever happens, the other user's objects do not outlive the test.
  struct ClearTheirObjects {
    ~ClearTheirObjects() {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator("/dev/shm", ec))
        if (entry.path().filename().string().rfind(Format("dicorum-%u-", kNobody), 0) == 0)
          fs::remove(entry.path(), ec);
    }
  };
  // The other user's runtime folder and a copy of the helper it may run.
  const std::string theirs = ours + "/nobody";
  fs::create_directory(theirs);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0700), 0);
  const std::string program = ours + "/link_test_peer";
  fs::copy_file(BinDir() + "/link_test_peer", program, fs::copy_options::overwrite_existing);
  ASSERT_EQ(chmod(ours.c_str(), 0755), 0);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);

  setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);  // our own folder is chosen already
  ClearTheirObjects clear_after_the_helper;      // destroyed after `peer` has been killed
  PeerProcess peer("NobodyPeer", program, BecomeNobody);
  setenv("XDG_RUNTIME_DIR", ours.c_str(), 1);
  ASSERT_GT(peer.Handle(), 0) << "the helper did not start as nobody";
  const std::string socket_path =
      theirs + "/dicorum/" + Format("s%d", static_cast<int>(peer.Handle() >> 10));

  // Calling in: the helper accepts, sees our user id and hangs up.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const uint32_t frames[12] = {1,     1, 1000000,
                               0,     0, 0,  // hello
                               2,     1, static_cast<uint32_t>(peer.Handle()),
                               0x465, 5, 0};  // ping
  send(fd, frames, sizeof frames, MSG_NOSIGNAL);
  char reply[24];
  EXPECT_LE(recv(fd, reply, sizeof reply, MSG_WAITALL), 0);
  close(fd);

  // Calling out: a listener of the other user that would answer every call
  // with 77, reached through a block of ours that leads to its socket.
  const std::string fake_path = theirs + "/fake";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  sockaddr_un fake{};
  fake.sun_family = AF_UNIX;
  strcpy(fake.sun_path, fake_path.c_str());
  pid_t listener = fork();
  if (listener == 0) {
    BecomeNobody();
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(s, reinterpret_cast<sockaddr*>(&fake), sizeof fake) != 0 || listen(s, 4) != 0)
      _exit(1);
    char one = 1;
    if (write(ready[1], &one, 1) != 1) _exit(1);
    for (;;) {
      int c = accept(s, nullptr, nullptr);
      uint32_t frame[6];
      while (recv(c, frame, sizeof frame, MSG_WAITALL) == sizeof frame) {
        if (frame[0] != 2) continue;
        uint32_t answer[6] = {3, frame[1], 0, 0, 77, 0};
        send(c, answer, sizeof answer, MSG_NOSIGNAL);
      }
      close(c);
    }
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  const int32_t block = 2000000;
  const std::string dir = ours + "/dicorum/";
  ASSERT_EQ(symlink(fake_path.c_str(), (dir + Format("s%d", block)).c_str()), 0);
  ASSERT_EQ(symlink(Format("s%d", block).c_str(), (dir + Format("b%d", block)).c_str()), 0);
  EXPECT_EQ(SendMessage(block << 10, 0x465, 5, 0), 0);
  EXPECT_FALSE(PostMessage(block << 10, PeerMsg::Quit, 0, 0));
  kill(listener, SIGKILL);
  waitpid(listener, nullptr, 0);
  unlink((dir + Format("s%d", block)).c_str());
  unlink((dir + Format("b%d", block)).c_str());
}

}  // namespace
