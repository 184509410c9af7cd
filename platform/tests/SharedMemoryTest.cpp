// Named shared memory and the shared counters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/SharedMemory.h"
#include "platform/SysUtils.h"

namespace {

TEST(SharedMemory, NamesArePerUser) {
  EXPECT_EQ(SharedMemoryName("TransferID"), Format("/dicorum-%u-TransferID", getuid()));
}

TEST(SharedMemory, CreateOpenAndUnlink) {
  const std::string name = SharedMemoryName(Format("Test%d", getpid()));
  {
    TSharedMemory writer = TSharedMemory::Create(name, 10);
    EXPECT_EQ(writer.Size(), 10u);
    memcpy(writer.Data(), "abc", 3);
    try {
      TSharedMemory::Create(name, 10);
      ADD_FAILURE() << "a name is never taken twice";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, EEXIST);
    }
    TSharedMemory reader = TSharedMemory::OpenReadOnly(name);
    EXPECT_EQ(reader.Size(), 10u);
    EXPECT_EQ(memcmp(reader.Data(), "abc\0", 4), 0);
    EXPECT_TRUE(UnlinkSharedMemory(name));
    // A view outlives the name.
    EXPECT_EQ(reader.Data()[1], 'b');
  }
  EXPECT_FALSE(UnlinkSharedMemory(name));
  try {
    TSharedMemory::OpenReadOnly(name);
    ADD_FAILURE();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, ENOENT);
  }
}

TEST(SharedCounter, StartsAtOneAndIsShared) {
  const std::string suffix = Format("TestCounter%d", getpid());
  {
    TSharedCounter first(suffix);
    EXPECT_EQ(first.Next(), 1);
    TSharedCounter second(suffix);  // opens it: no reset
    EXPECT_EQ(second.Next(), 2);
    EXPECT_EQ(first.Next(), 3);
    // Past the largest value it starts again at 1, never at 0 or below.
    *first.Word() = INT32_MAX;
    EXPECT_EQ(first.Next(), INT32_MAX);
    EXPECT_EQ(second.Next(), 1);
  }
  UnlinkSharedMemory(SharedMemoryName(suffix));
}

// Makes an object under `name` as the given user (when set), with `mode`.
void MakeObject(const std::string& name, mode_t mode, uid_t as_user = 0) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (as_user != 0 && (setgid(as_user) != 0 || setuid(as_user) != 0)) _exit(3);
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    _exit(fd >= 0 && fchmod(fd, mode) == 0 && ftruncate(fd, 8) == 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

void ExpectRefused(const std::function<void()>& open) {
  try {
    open();
    ADD_FAILURE() << "opened an object that is not this user's alone";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, EACCES);
    EXPECT_NE(e.Message().find("belongs to another user or is open to others"), std::string::npos)
        << e.Message();
  }
}

TEST(SharedMemory, ObjectsOpenToOthersOrOfAnotherUserAreRefused) {
  // Join the session first: a process that starts it alone sweeps away what
  // it finds, the object made below among it.
  {
    const std::string warm = Format("Warm%d", getpid());
    TSharedCounter counter(warm);
    UnlinkSharedMemory(SharedMemoryName(warm));
  }
  const std::string suffix = Format("Open%d", getpid());
  const std::string name = SharedMemoryName(suffix);
  MakeObject(name, 0666);
  ExpectRefused([&] { TSharedMemory::OpenReadOnly(name); });
  ExpectRefused([&] { TSharedCounter counter(suffix); });
  shm_unlink(name.c_str());
  if (geteuid() != 0) GTEST_SKIP() << "another user's object needs root to make";
  MakeObject(name, 0600, 65534);
  ExpectRefused([&] { TSharedMemory::OpenReadOnly(name); });
  shm_unlink(name.c_str());
}

// Run by the next test in a process of a user of its own: its first use of
// shared memory joins the session.
TEST(SharedMemory, SessionProbe) {
  if (getenv("DICORUM_SESSION_PROBE") == nullptr) GTEST_SKIP() << "run by the next test";
  alarm(20);  // a hang is the fault this looks for
  ExpectRefused([] { TSharedCounter counter("Probe"); });
}

TEST(SharedMemory, AStrangersSessionObjectIsRefusedNotWaitedFor) {
  if (geteuid() != 0) GTEST_SKIP() << "needs two user ids";
  constexpr uid_t kVictim = 65533;
  constexpr uid_t kStranger = 65534;
  const std::string session = Format("/dicorum-%u-Session", kVictim);
  shm_unlink(session.c_str());
  // The stranger makes the victim's session object, open to all, and locks it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t stranger = fork();
  ASSERT_GE(stranger, 0);
  if (stranger == 0) {
    if (setgid(kStranger) != 0 || setuid(kStranger) != 0) _exit(3);
    int fd = shm_open(session.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0 || fchmod(fd, 0666) != 0 || flock(fd, LOCK_EX) != 0) _exit(4);
    if (write(ready[1], "x", 1) != 1) _exit(5);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  pid_t victim = fork();
  ASSERT_GE(victim, 0);
  if (victim == 0) {
    if (setgid(kVictim) != 0 || setuid(kVictim) != 0) _exit(3);
    setenv("DICORUM_SESSION_PROBE", "1", 1);
    execl("/proc/self/exe", "probe", "--gtest_filter=SharedMemory.SessionProbe",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(victim, &status, 0), victim);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);
  shm_unlink(session.c_str());
}

// Run by the next test in a process of a user of its own: joins the session
// (its first use of shared memory), says so on standard output, and ends,
// cleanly, when its standard input ends.
TEST(SharedMemory, SessionHolderProbe) {
  if (getenv("DICORUM_SESSION_HOLDER") == nullptr) GTEST_SKIP() << "run by the next test";
  alarm(20);
  TSharedCounter counter("Held");
  ASSERT_EQ(write(3, "x", 1), 1);
  close(3);
  char byte;
  while (read(0, &byte, 1) > 0) {
  }
}

// A probe (a test of this file, run by the tests below) in a process of the
// user `uid`, its standard input on a pipe that the test holds, its file 3 on
// a pipe from which the test reads one byte once the probe is ready.
struct TProbe {
  pid_t pid = -1;
  int in = -1;
};

TProbe StartProbe(uid_t uid, const char* env, const char* filter) {
  int in[2], out[2];
  // Close-on-exec: a later probe must not keep an earlier one's input open.
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  TProbe probe;
  probe.pid = fork();
  if (probe.pid == 0) {
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
    dup2(in[0], 0);
    dup2(out[1], 3);
    close(in[1]);
    close(out[0]);
    setenv(env, "1", 1);
    execl("/proc/self/exe", "probe", filter, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  char byte = 0;
  EXPECT_EQ(read(out[0], &byte, 1), 1);
  close(out[0]);
  probe.in = in[1];
  return probe;
}

TProbe StartHolder(uid_t uid) {
  return StartProbe(uid, "DICORUM_SESSION_HOLDER",
                    "--gtest_filter=SharedMemory.SessionHolderProbe");
}

// Ends the probe's input and expects a clean end.
void FinishProbe(TProbe& probe) {
  close(probe.in);
  int status = 0;
  EXPECT_EQ(waitpid(probe.pid, &status, 0), probe.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

bool InShm(const std::string& name) {
  struct stat st;
  return stat(("/dev/shm" + name).c_str(), &st) == 0;
}

TEST(SharedMemory, AProcessThatJoinsALiveSessionKeepsItsLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a user id of its own";
  constexpr uid_t kUser = 65532;
  const std::string prefix = Format("/dicorum-%u-", kUser);
  shm_unlink((prefix + "Session").c_str());
  shm_unlink((prefix + "Held").c_str());
  TProbe first = StartHolder(kUser);
  TProbe second = StartHolder(kUser);  // joins while the first holds the session
  // The first ends; the second still uses the session, so nothing goes.
  FinishProbe(first);
  EXPECT_TRUE(InShm(prefix + "Held"));
  // The last one ends: everything goes.
  FinishProbe(second);
  EXPECT_FALSE(InShm(prefix + "Held"));
  EXPECT_FALSE(InShm(prefix + "Session"));
}

// Run by the next test in a process of a user of its own: makes a buffer
// (its first use of shared memory joins the session), says so, and waits to
// be killed, which leaves the buffer and the session object behind.
TEST(SharedMemory, KilledUserProbe) {
  if (getenv("DICORUM_KILLED_USER") == nullptr) GTEST_SKIP() << "run by the next test";
  alarm(20);
  TSharedMemory buffer = TSharedMemory::Create(SharedMemoryName("Left"), 64);
  ASSERT_EQ(write(3, "x", 1), 1);
  close(3);
  char byte;
  while (read(0, &byte, 1) > 0) {
  }
}

TEST(SharedMemory, AProcessAloneInTheSessionRemovesWhatKilledProcessesLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a user id of its own";
  constexpr uid_t kUser = 65531;
  const std::string prefix = Format("/dicorum-%u-", kUser);
  for (const char* suffix : {"Session", "Held", "Left"}) shm_unlink((prefix + suffix).c_str());
  TProbe killed =
      StartProbe(kUser, "DICORUM_KILLED_USER", "--gtest_filter=SharedMemory.KilledUserProbe");
  ASSERT_EQ(kill(killed.pid, SIGKILL), 0);
  ASSERT_EQ(waitpid(killed.pid, nullptr, 0), killed.pid);
  close(killed.in);
  // Nobody ended cleanly: what the killed process made is still there.
  ASSERT_TRUE(InShm(prefix + "Left"));
  ASSERT_TRUE(InShm(prefix + "Session"));
  // The next process of the user starts alone: it removes the leftovers as
  // it joins, not when it ends, and keeps what it makes itself.
  TProbe next = StartHolder(kUser);
  EXPECT_FALSE(InShm(prefix + "Left"));
  EXPECT_TRUE(InShm(prefix + "Held"));
  FinishProbe(next);
  EXPECT_FALSE(InShm(prefix + "Session"));
}

}  // namespace
