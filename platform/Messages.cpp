// Hidden windows and window messages between processes: see Messages.h; the
// files and frames are described in platform/README.md.
//
// One context per process, made on first use: the runtime folder, a listening
// socket, the process's handle blocks, its windows, timers and posted queue,
// and one connection per peer process, used in both directions. Frames are
// read one at a time, so no complete frame ever waits in a buffer of ours:
// whatever is pending is visible to epoll, which lets nested waits and a
// foreign event loop see exactly what is left to do.
//
// Sockets never block: what a peer does not take at once waits in the
// connection's outgoing queue and leaves as the peer reads, so two processes
// that post to each other faster than they read cannot lock each other up,
// and a stopped peer stops nobody but itself.
#include "platform/Messages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/SharedMemory.h"
#include "platform/SysUtils.h"

namespace {

// A handle is block * kBlockSize + index; blocks come from a shared counter,
// so a handle names its owner's block and is never handed out twice.
constexpr int kBlockBits = 10;
constexpr int32_t kBlockSize = 1 << kBlockBits;
constexpr int32_t kMaxBlock = INT32_MAX >> kBlockBits;

// 2: a reply carries the answer of the call after its frame.
constexpr uint32_t kProtocolVersion = 2;

// Bounds on what one connection may hold: an answer (entry bodies are capped
// at 64 MiB, lists of titles stay far below this) and the bytes queued for a
// peer that does not read; past either the connection is closed.
constexpr uint32_t kMaxAnswer = 256u << 20;
constexpr size_t kMaxQueued = kMaxAnswer + (16u << 20);

enum FrameKind : uint32_t { kHello = 1, kSend = 2, kReply = 3, kPost = 4 };

// Every frame is 24 bytes in host byte order (both ends run on one machine).
struct Frame {
  uint32_t kind;
  uint32_t seq;    // kSend/kReply: call number; kHello: protocol version
  int32_t hwnd;    // kSend/kPost: target; kHello: the sender's process id (its first block)
  uint32_t msg;    // kSend/kPost: message number
  int32_t wparam;  // kSend/kPost: wParam; kReply: the result
  int32_t lparam;  // kSend/kPost: lParam; kReply: byte length of the answer that follows
};
static_assert(sizeof(Frame) == 24);

uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct Connection {
  FileDescriptor fd;
  int32_t peer = 0;  // the peer process's id, known after its hello (or our connect)
  Frame in{};
  size_t have = 0;              // bytes of `in` received so far
  bool in_answer = false;       // `in` is a reply whose answer is being read
  std::vector<uint8_t> answer;  // the answer of `in`
  size_t answer_have = 0;
  uint64_t frames_in = 0;  // complete frames received: the peer's signs of life
  std::string out;         // bytes the peer has not taken yet
  size_t out_pos = 0;
  bool watch_out = false;  // EPOLLOUT is asked for
  bool dead = false;
};
using ConnectionPtr = std::shared_ptr<Connection>;

struct Window {
  std::string class_name;
  std::string title;
  WNDPROC proc = nullptr;
  void* user = nullptr;
};

struct Timer {
  HWND hwnd;
  uintptr_t id;
  uint32_t interval;
  uint64_t due;
  TIMERPROC proc;
};

struct PendingCall {
  uint32_t seq;
  Connection* conn;
  bool done = false;
  bool answered = false;  // a reply came (not: the connection closed)
  int32_t result = 0;
  std::vector<uint8_t> answer;
};

// Connects a non-blocking stream socket to `path`; returns 0 or the errno.
// A listener whose backlog is full (EAGAIN) is given a few short chances.
int ConnectUnix(const std::string& path, FileDescriptor& fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return ENAMETOOLONG;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  for (int attempt = 0;; ++attempt) {
    fd.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0) return errno;
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
    int code = errno;
    if (code != EAGAIN || attempt == 20) {
      fd.Reset();
      return code;
    }
    timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
}

// Writes all of `data` to a regular file; a short write without an error
// code is reported as EIO.
int WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// The folder for sockets and title files: $XDG_RUNTIME_DIR/dicorum, else
// /tmp/dicorum-<uid>. It must be ours and closed to everybody else.
std::string RuntimeFolder() {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  std::string dir = (xdg != nullptr && xdg[0] == '/')
                        ? std::string(xdg) + "/dicorum"
                        : Format("/tmp/dicorum-%u", static_cast<unsigned>(getuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) RaiseLastOSError();
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) RaiseLastOSError();
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0)
    throw EOSError(EACCES, Format("Unsafe runtime folder %s: it must be a folder of this user "
                                  "with mode 0700",
                                  dir.c_str()));
  return dir;
}

class Context {
 public:
  Context();
  ~Context();

  HWND NewHandle();
  bool IsOwnHandle(HWND h) const {
    int32_t block = h >> kBlockBits;
    return h > 0 && std::find(blocks_.begin(), blocks_.end(), block) != blocks_.end();
  }
  ConnectionPtr ConnectionFor(HWND h);
  // The process id of the owner of `h`'s block, from the block link; 0 when
  // there is no such link.
  int32_t OwnerOf(HWND h);
  // True when the process that owned `h` has ended (not merely stopped
  // answering us).
  bool OwnerGone(HWND h);
  // Queues a frame (and the answer of a reply) and sends what the peer takes
  // now; false when the connection is closed.
  bool WriteFrame(const ConnectionPtr& conn, const Frame& f,
                  const std::vector<uint8_t>* answer = nullptr);
  void Flush(const ConnectionPtr& conn);
  void WatchOut(const ConnectionPtr& conn, bool on);
  void ReadFrame(const ConnectionPtr& conn);
  // A send to another process; false when nothing answered (the window or
  // its process is gone, or it showed no sign of life for timeout_ms).
  bool Send(HWND h, UINT msg, WPARAM w, LPARAM l, int timeout_ms, LRESULT& result);

  // Waits at most timeout_ms (-1: forever) for I/O and handles what came.
  // Returns false when the wait timed out.
  bool WaitIo(int timeout_ms);
  void HandleEvent(const epoll_event& ev);
  void HandleFrame(const ConnectionPtr& conn, const Frame& f, std::vector<uint8_t> answer);
  void Accept();
  void Drop(const ConnectionPtr& conn);

  // `reply` collects what the procedure attaches to its answer (null: the
  // message was posted, nobody waits for an answer).
  LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l, bool from_peer,
                   std::vector<uint8_t>* reply);
  bool TakeMessage(MSG& msg, bool timers);
  void Wake();
  void CleanStaleFiles();
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  TSharedCounter block_counter_{"Windows"};
  std::vector<int32_t> blocks_;
  int32_t id_ = 0;
  int32_t next_index_ = 0;
  FileDescriptor listen_;
  FileDescriptor io_epoll_;    // listening socket and connections
  FileDescriptor loop_epoll_;  // io_epoll_ and the wake eventfd, for foreign loops
  FileDescriptor wake_;
  bool foreign_loop_ = false;
  bool wake_signalled_ = false;

  std::unordered_map<HWND, Window> windows_;
  std::unordered_map<int, ConnectionPtr> by_fd_;
  std::unordered_map<int32_t, ConnectionPtr> by_peer_;
  std::unordered_map<int32_t, int32_t> block_owner_;
  std::vector<PendingCall*> pending_;
  uint32_t next_seq_ = 0;
  std::deque<MSG> posted_;
  bool quit_ = false;
  int quit_code_ = 0;
  std::vector<Timer> timers_;
  uintptr_t next_timer_id_ = 1;
  bool from_peer_ = false;
  std::vector<uint8_t>* reply_slot_ = nullptr;  // answer of the send being handled
  std::vector<uint8_t> last_reply_;             // answer of the last send made
  int peer_timeout_ms_ = -1;
  std::unordered_set<int32_t> unresponsive_;  // peers that failed to answer in time
  uint64_t last_busy_ms_ = 0;                 // time the last WaitIo spent handling
};

Context::Context() : dir_(RuntimeFolder()) {
  CleanStaleFiles();
  int32_t block = block_counter_.Next();
  if (block > kMaxBlock) throw Exception("No window handles left for this session");
  blocks_.push_back(block);
  id_ = block;

  // Listen under a hidden name first and rename when ready: a socket file
  // whose connect is refused is then always a dead process's.
  listen_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listen_.Get() < 0) RaiseLastOSError();
  std::string temp = Path(Format(".s%d", id_));
  std::string final_path = Path(Format("s%d", id_));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (temp.size() >= sizeof addr.sun_path || final_path.size() >= sizeof addr.sun_path)
    throw EOSError(ENAMETOOLONG, "Runtime folder path too long for a socket: " + dir_);
  memcpy(addr.sun_path, temp.c_str(), temp.size() + 1);
  unlink(temp.c_str());
  if (bind(listen_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) RaiseLastOSError();
  if (listen(listen_.Get(), SOMAXCONN) != 0 || rename(temp.c_str(), final_path.c_str()) != 0) {
    int code = errno;
    unlink(temp.c_str());
    RaiseOSError(code);
  }
  std::string link = Path(Format("b%d", block));
  unlink(link.c_str());
  if (symlink(Format("s%d", id_).c_str(), link.c_str()) != 0) RaiseLastOSError();

  io_epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
  loop_epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
  wake_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (io_epoll_.Get() < 0 || loop_epoll_.Get() < 0 || wake_.Get() < 0) RaiseLastOSError();
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_.Get();
  if (epoll_ctl(io_epoll_.Get(), EPOLL_CTL_ADD, listen_.Get(), &ev) != 0) RaiseLastOSError();
  ev.data.fd = io_epoll_.Get();
  if (epoll_ctl(loop_epoll_.Get(), EPOLL_CTL_ADD, io_epoll_.Get(), &ev) != 0) RaiseLastOSError();
  ev.data.fd = wake_.Get();
  if (epoll_ctl(loop_epoll_.Get(), EPOLL_CTL_ADD, wake_.Get(), &ev) != 0) RaiseLastOSError();
}

Context::~Context() {
  for (const auto& [h, w] : windows_)
    if (!w.title.empty()) unlink(Path(Format("t%d", h)).c_str());
  for (int32_t block : blocks_) unlink(Path(Format("b%d", block)).c_str());
  unlink(Path(Format("s%d", id_)).c_str());
}

// Removes what processes that were killed left behind: sockets nobody
// listens on, block links to missing sockets, title files of those blocks.
void Context::CleanStaleFiles() {
  DIR* dir = opendir(dir_.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> sockets, links, titles;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() < 2 || name[1] < '0' || name[1] > '9') continue;
    if (name[0] == 's') sockets.push_back(name);
    if (name[0] == 'b') links.push_back(name);
    if (name[0] == 't') titles.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : sockets) {
    // Never waits: a live listener that is stopped or busy is left alone.
    FileDescriptor fd;
    if (ConnectUnix(Path(name), fd) == ECONNREFUSED) unlink(Path(name).c_str());
  }
  for (const std::string& name : links) {
    struct stat st;
    if (stat(Path(name).c_str(), &st) != 0 && errno == ENOENT) unlink(Path(name).c_str());
  }
  for (const std::string& name : titles) {
    long handle = strtol(name.c_str() + 1, nullptr, 10);
    struct stat st;
    std::string link = Path(Format("b%ld", handle >> kBlockBits));
    if (stat(link.c_str(), &st) != 0 && errno == ENOENT) unlink(Path(name).c_str());
  }
}

HWND Context::NewHandle() {
  if (next_index_ == kBlockSize) {
    int32_t block = block_counter_.Next();
    if (block > kMaxBlock) throw Exception("No window handles left for this session");
    std::string link = Path(Format("b%d", block));
    unlink(link.c_str());
    if (symlink(Format("s%d", id_).c_str(), link.c_str()) != 0) RaiseLastOSError();
    blocks_.push_back(block);
    next_index_ = 0;
  }
  return blocks_.back() * kBlockSize + next_index_++;
}

int32_t Context::OwnerOf(HWND h) {
  if (h <= 0) return 0;
  int32_t block = h >> kBlockBits;
  auto known = block_owner_.find(block);
  if (known != block_owner_.end()) return known->second;
  char target[64];
  ssize_t n = readlink(Path(Format("b%d", block)).c_str(), target, sizeof target - 1);
  if (n <= 1 || target[0] != 's') return 0;
  target[n] = '\0';
  char* end = nullptr;
  long value = strtol(target + 1, &end, 10);
  if (*end != '\0' || value <= 0 || value > kMaxBlock) return 0;
  block_owner_[block] = static_cast<int32_t>(value);
  return static_cast<int32_t>(value);
}

bool Context::OwnerGone(HWND h) {
  int32_t peer = OwnerOf(h);
  if (peer == 0) return true;
  if (unresponsive_.count(peer) != 0) return false;
  FileDescriptor probe;
  int code = ConnectUnix(Path(Format("s%d", peer)), probe);
  return code == ECONNREFUSED || code == ENOENT;
}

ConnectionPtr Context::ConnectionFor(HWND h) {
  int32_t peer = OwnerOf(h);
  if (peer == 0) return nullptr;
  auto it = by_peer_.find(peer);
  if (it != by_peer_.end() && !it->second->dead) return it->second;
  if (unresponsive_.count(peer) != 0) return nullptr;

  auto conn = std::make_shared<Connection>();
  if (ConnectUnix(Path(Format("s%d", peer)), conn->fd) != 0) return nullptr;
  // The listener must be a process of this user.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(conn->fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
    return nullptr;
  conn->peer = peer;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = conn->fd.Get();
  if (epoll_ctl(io_epoll_.Get(), EPOLL_CTL_ADD, conn->fd.Get(), &ev) != 0) return nullptr;
  by_fd_[conn->fd.Get()] = conn;
  by_peer_[peer] = conn;
  Frame hello{kHello, kProtocolVersion, id_, 0, 0, 0};
  if (!WriteFrame(conn, hello)) return nullptr;
  return conn;
}

bool Context::WriteFrame(const ConnectionPtr& conn, const Frame& f,
                         const std::vector<uint8_t>* answer) {
  if (conn->dead) return false;
  const size_t extra = answer != nullptr ? answer->size() : 0;
  const size_t queued = conn->out.size() - conn->out_pos;
  if (queued + sizeof f + extra > kMaxQueued) {
    Drop(conn);  // the peer stopped reading long ago
    return false;
  }
  size_t sent = 0;
  if (queued == 0) {
    // Nothing waits before us: hand the frame and its answer over directly.
    iovec parts[2] = {{const_cast<Frame*>(&f), sizeof f},
                      {extra != 0 ? const_cast<uint8_t*>(answer->data()) : nullptr, extra}};
    msghdr m{};
    m.msg_iov = parts;
    m.msg_iovlen = extra != 0 ? 2 : 1;
    ssize_t n;
    do {
      n = sendmsg(conn->fd.Get(), &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Drop(conn);
      return false;
    }
    sent = n > 0 ? static_cast<size_t>(n) : 0;
    if (sent == sizeof f + extra) return true;
  }
  // Queue what is left, in order; it leaves when the peer reads (EPOLLOUT).
  const char* frame = reinterpret_cast<const char*>(&f);
  if (sent < sizeof f) conn->out.append(frame + sent, sizeof f - sent);
  const size_t answer_sent = sent > sizeof f ? sent - sizeof f : 0;
  if (extra > answer_sent)
    conn->out.append(reinterpret_cast<const char*>(answer->data()) + answer_sent,
                     extra - answer_sent);
  WatchOut(conn, true);
  return !conn->dead;
}

void Context::Flush(const ConnectionPtr& conn) {
  while (!conn->dead && conn->out_pos < conn->out.size()) {
    ssize_t n = send(conn->fd.Get(), conn->out.data() + conn->out_pos,
                     conn->out.size() - conn->out_pos, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      Drop(conn);
      return;
    }
    conn->out_pos += static_cast<size_t>(n);
  }
  if (conn->dead) return;
  if (conn->out_pos == conn->out.size()) {
    conn->out.clear();
    conn->out_pos = 0;
  } else if (conn->out_pos >= (1u << 20)) {
    conn->out.erase(0, conn->out_pos);
    conn->out_pos = 0;
  }
  WatchOut(conn, !conn->out.empty());
}

void Context::WatchOut(const ConnectionPtr& conn, bool on) {
  if (conn->watch_out == on) return;
  epoll_event ev{};
  ev.events = EPOLLIN | (on ? EPOLLOUT : 0u);
  ev.data.fd = conn->fd.Get();
  if (epoll_ctl(io_epoll_.Get(), EPOLL_CTL_MOD, conn->fd.Get(), &ev) != 0) {
    Drop(conn);
    return;
  }
  conn->watch_out = on;
}

void Context::Drop(const ConnectionPtr& conn) {
  if (conn->dead) return;
  conn->dead = true;
  epoll_ctl(io_epoll_.Get(), EPOLL_CTL_DEL, conn->fd.Get(), nullptr);
  by_fd_.erase(conn->fd.Get());
  auto it = by_peer_.find(conn->peer);
  if (it != by_peer_.end() && it->second == conn) by_peer_.erase(it);
  for (PendingCall* call : pending_)
    if (call->conn == conn.get()) call->done = true;  // result stays 0
  conn->fd.Reset();
}

void Context::Accept() {
  for (;;) {
    int fd = accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    auto conn = std::make_shared<Connection>();
    conn->fd.Reset(fd);
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
      continue;  // another user: refused (the descriptor closes with `conn`)
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(io_epoll_.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) continue;
    by_fd_[fd] = conn;
  }
}

bool Context::WaitIo(int timeout_ms) {
  epoll_event events[8];
  int n;
  do {
    n = epoll_wait(io_epoll_.Get(), events, 8, timeout_ms);
  } while (n < 0 && errno == EINTR);
  last_busy_ms_ = 0;
  if (n <= 0) return false;
  const uint64_t start = NowMs();
  for (int i = 0; i < n; ++i) HandleEvent(events[i]);
  last_busy_ms_ = NowMs() - start;
  return true;
}

void Context::HandleEvent(const epoll_event& ev) {
  if (ev.data.fd == listen_.Get()) {
    Accept();
    return;
  }
  auto it = by_fd_.find(ev.data.fd);
  if (it == by_fd_.end()) return;  // dropped by an earlier event of this batch
  ConnectionPtr conn = it->second;
  if ((ev.events & EPOLLOUT) != 0) Flush(conn);
  if (!conn->dead && (ev.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) ReadFrame(conn);
}

void Context::ReadFrame(const ConnectionPtr& conn) {
  auto receive = [&](void* into, size_t size) -> ssize_t {
    ssize_t n;
    do {
      n = recv(conn->fd.Get(), into, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      Drop(conn);
      return -1;
    }
    return n < 0 ? 0 : n;
  };
  if (!conn->in_answer) {
    char* p = reinterpret_cast<char*>(&conn->in);
    ssize_t n = receive(p + conn->have, sizeof(Frame) - conn->have);
    if (n <= 0) return;
    conn->have += static_cast<size_t>(n);
    if (conn->have < sizeof(Frame)) return;
    conn->have = 0;
    const uint32_t size = static_cast<uint32_t>(conn->in.lparam);
    if (conn->in.kind != kReply || size == 0) {
      ++conn->frames_in;
      Frame f = conn->in;
      HandleFrame(conn, f, {});
      return;
    }
    if (size > kMaxAnswer) {
      Drop(conn);
      return;
    }
    conn->in_answer = true;
    conn->answer.resize(size);
    conn->answer_have = 0;
  }
  // The answer of a reply: everything that is there now, up to its end.
  while (conn->answer_have < conn->answer.size()) {
    ssize_t n =
        receive(conn->answer.data() + conn->answer_have, conn->answer.size() - conn->answer_have);
    if (n <= 0) return;
    conn->answer_have += static_cast<size_t>(n);
  }
  conn->in_answer = false;
  ++conn->frames_in;
  Frame f = conn->in;
  HandleFrame(conn, f, std::move(conn->answer));
  conn->answer = {};
}

void Context::HandleFrame(const ConnectionPtr& conn, const Frame& f, std::vector<uint8_t> answer) {
  switch (f.kind) {
    case kHello:
      if (f.seq != kProtocolVersion || f.hwnd <= 0 || conn->peer != 0 ||
          unresponsive_.count(f.hwnd) != 0) {
        Drop(conn);
        return;
      }
      conn->peer = f.hwnd;
      if (by_peer_.find(f.hwnd) == by_peer_.end()) by_peer_[f.hwnd] = conn;
      return;
    case kSend: {
      LRESULT result = 0;
      std::vector<uint8_t> reply_answer;
      try {
        result = CallProc(f.hwnd, f.msg, f.wparam, f.lparam, true, &reply_answer);
      } catch (...) {
        Frame reply{kReply, f.seq, 0, 0, 0, 0};
        WriteFrame(conn, reply);
        throw;
      }
      Frame reply{kReply,
                  f.seq,
                  0,
                  0,
                  static_cast<int32_t>(result),
                  static_cast<int32_t>(reply_answer.size())};
      WriteFrame(conn, reply, &reply_answer);
      return;
    }
    case kReply:
      for (PendingCall* call : pending_) {
        if (call->seq == f.seq && call->conn == conn.get()) {
          call->done = true;
          call->answered = true;
          call->result = f.wparam;
          call->answer = std::move(answer);
          return;
        }
      }
      return;  // the caller gave up (its handler raised): nobody waits for it
    case kPost:
      if (windows_.count(f.hwnd) != 0) {
        // A peer cannot hand us a timer procedure to call.
        LPARAM l = f.msg == WM_TIMER ? 0 : f.lparam;
        posted_.push_back(MSG{f.hwnd, f.msg, f.wparam, l, GetTickCount()});
        Wake();
      }
      return;
    default:
      Drop(conn);  // not our protocol
  }
}

LRESULT Context::CallProc(HWND h, UINT msg, WPARAM w, LPARAM l, bool from_peer,
                          std::vector<uint8_t>* reply) {
  auto it = windows_.find(h);
  if (it == windows_.end() || it->second.proc == nullptr) return 0;
  struct Restore {
    Context& c;
    bool from_peer;
    std::vector<uint8_t>* reply;
    ~Restore() {
      c.from_peer_ = from_peer;
      c.reply_slot_ = reply;
    }
  } restore{*this, from_peer_, reply_slot_};
  from_peer_ = from_peer;
  reply_slot_ = reply;
  return it->second.proc(h, msg, w, l);
}

bool Context::Send(HWND h, UINT msg, WPARAM w, LPARAM l, int timeout_ms, LRESULT& result) {
  result = 0;
  last_reply_.clear();
  if (IsOwnHandle(h)) {
    const bool live = windows_.count(h) != 0;
    std::vector<uint8_t> answer;
    result = CallProc(h, msg, w, l, false, &answer);
    last_reply_ = std::move(answer);
    return live;
  }
  ConnectionPtr conn = ConnectionFor(h);
  if (conn == nullptr) return false;
  PendingCall call{++next_seq_, conn.get(), false, false, 0, {}};
  Frame f{kSend, call.seq, h, msg, static_cast<int32_t>(w), static_cast<int32_t>(l)};
  if (!WriteFrame(conn, f)) return false;
  pending_.push_back(&call);
  struct Unregister {
    Context& c;
    PendingCall* call;
    ~Unregister() { std::erase(c.pending_, call); }
  } unregister{*this, &call};
  // The deadline counts the time the peer shows no sign of life while we
  // wait; time spent running other processes' calls meanwhile is not its.
  uint64_t deadline = timeout_ms < 0 ? UINT64_MAX : NowMs() + static_cast<uint64_t>(timeout_ms);
  uint64_t seen = conn->frames_in;
  while (!call.done) {
    int wait = -1;
    if (timeout_ms >= 0) {
      const uint64_t now = NowMs();
      if (now >= deadline) {
        while (!call.done && WaitIo(0)) {
        }
        if (call.done) break;
        // No answer in time: the peer counts as gone from now on.
        unresponsive_.insert(conn->peer);
        Drop(conn);
        return false;
      }
      wait = static_cast<int>(std::min<uint64_t>(deadline - now, INT32_MAX));
    }
    WaitIo(wait);
    if (timeout_ms >= 0) {
      if (conn->frames_in != seen) {
        seen = conn->frames_in;
        deadline = NowMs() + static_cast<uint64_t>(timeout_ms);
      } else {
        deadline += last_busy_ms_;
      }
    }
  }
  result = static_cast<LRESULT>(call.result);
  last_reply_ = std::move(call.answer);
  return call.answered;
}

void Context::Wake() {
  if (!foreign_loop_ || wake_signalled_) return;
  uint64_t one = 1;
  if (write(wake_.Get(), &one, sizeof one) == sizeof one) wake_signalled_ = true;
}

bool Context::TakeMessage(MSG& msg, bool timers) {
  if (!posted_.empty()) {
    msg = posted_.front();
    posted_.pop_front();
    return true;
  }
  if (quit_) {
    quit_ = false;
    msg = MSG{0, WM_QUIT, quit_code_, 0, GetTickCount()};
    return true;
  }
  if (!timers || timers_.empty()) return false;
  uint64_t now = NowMs();
  Timer* first = nullptr;
  for (Timer& t : timers_)
    if (t.due <= now && (first == nullptr || t.due < first->due)) first = &t;
  if (first == nullptr) return false;
  first->due = now + first->interval;
  msg = MSG{first->hwnd, WM_TIMER, static_cast<WPARAM>(first->id),
            reinterpret_cast<LPARAM>(first->proc), GetTickCount()};
  return true;
}

Context& Ctx() {
  static Context context;
  return context;
}

}  // namespace

HWND CreateWindow(std::string_view className, std::string_view title, WNDPROC proc,
                  void* userData) {
  Context& c = Ctx();
  HWND h = c.NewHandle();
  Window w{std::string(className), std::string(title), proc, userData};
  if (!title.empty()) {
    // Published for FindWindow: written whole under a hidden name, then renamed.
    std::string temp = c.Path(Format(".t%d", h));
    std::string content = w.class_name + '\0' + w.title;
    unlink(temp.c_str());
    FileDescriptor fd(
        open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0) RaiseLastOSError();
    int code = WriteAll(fd.Get(), content);
    if (code == 0 && rename(temp.c_str(), c.Path(Format("t%d", h)).c_str()) != 0) code = errno;
    if (code != 0) {
      unlink(temp.c_str());
      RaiseOSError(code);
    }
  }
  c.windows_.emplace(h, std::move(w));
  return h;
}

bool DestroyWindow(HWND window) {
  Context& c = Ctx();
  auto it = c.windows_.find(window);
  if (it == c.windows_.end()) return false;
  if (!it->second.title.empty()) unlink(c.Path(Format("t%d", window)).c_str());
  c.windows_.erase(it);
  std::erase_if(c.timers_, [window](const Timer& t) { return t.hwnd == window; });
  std::erase_if(c.posted_, [window](const MSG& m) { return m.hwnd == window; });
  return true;
}

bool IsLocalWindow(HWND window) { return Ctx().windows_.count(window) != 0; }

void* GetWindowUserData(HWND window) {
  auto& windows = Ctx().windows_;
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : it->second.user;
}

void SetWindowUserData(HWND window, void* userData) {
  auto& windows = Ctx().windows_;
  auto it = windows.find(window);
  if (it != windows.end()) it->second.user = userData;
}

WNDPROC SetWindowProc(HWND window, WNDPROC proc) {
  auto& windows = Ctx().windows_;
  auto it = windows.find(window);
  if (it == windows.end()) return nullptr;
  WNDPROC old = it->second.proc;
  it->second.proc = proc;
  return old;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

bool InSendMessageFromPeer() { return Ctx().from_peer_; }

HWND FindWindow(std::string_view className, std::string_view title) {
  if (title.empty()) return 0;
  Context& c = Ctx();
  std::string wanted = std::string(className) + '\0' + std::string(title);
  DIR* dir = opendir(c.dir_.c_str());
  if (dir == nullptr) return 0;
  std::vector<HWND> candidates;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != 't' || e->d_name[1] < '0' || e->d_name[1] > '9') continue;
    char* end = nullptr;
    long h = strtol(e->d_name + 1, &end, 10);
    if (*end == '\0' && h > 0 && h <= INT32_MAX) candidates.push_back(static_cast<HWND>(h));
  }
  closedir(dir);
  std::sort(candidates.begin(), candidates.end());
  for (HWND h : candidates) {
    std::string path = c.Path(Format("t%d", h));
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) continue;
    std::string content(wanted.size() + 1, '\0');
    ssize_t n = read(fd.Get(), content.data(), content.size());
    if (n != static_cast<ssize_t>(wanted.size()) ||
        memcmp(content.data(), wanted.data(), wanted.size()) != 0)
      continue;
    if (c.IsOwnHandle(h)) {
      if (c.windows_.count(h) != 0) return h;
      continue;
    }
    if (c.ConnectionFor(h) != nullptr) return h;
    if (c.OwnerGone(h)) unlink(path.c_str());
  }
  return 0;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Context& c = Ctx();
  LRESULT result = 0;
  c.Send(window, message, wParam, lParam, c.peer_timeout_ms_, result);
  return result;
}

bool SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, int timeoutMs,
                        LRESULT* result) {
  LRESULT value = 0;
  bool answered = Ctx().Send(window, message, wParam, lParam, timeoutMs, value);
  if (result != nullptr) *result = value;
  return answered;
}

void SetPeerTimeout(int ms) { Ctx().peer_timeout_ms_ = ms < 0 ? -1 : ms; }

void SetReplyData(const void* data, size_t size) {
  Context& c = Ctx();
  if (c.reply_slot_ == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  c.reply_slot_->assign(bytes, bytes + size);
}

std::vector<uint8_t> TakeReplyData() {
  std::vector<uint8_t> answer;
  answer.swap(Ctx().last_reply_);
  return answer;
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Context& c = Ctx();
  if (window == 0 || c.IsOwnHandle(window)) {
    if (window != 0 && c.windows_.count(window) == 0) return false;
    c.posted_.push_back(MSG{window, message, wParam, lParam, GetTickCount()});
    c.Wake();
    return true;
  }
  ConnectionPtr conn = c.ConnectionFor(window);
  if (conn == nullptr) return false;
  Frame f{kPost, 0, window, message, static_cast<int32_t>(wParam), static_cast<int32_t>(lParam)};
  return c.WriteFrame(conn, f);
}

void PostQuitMessage(int exitCode) {
  Context& c = Ctx();
  c.quit_ = true;
  c.quit_code_ = exitCode;
  c.Wake();
}

bool GetMessage(MSG& msg) {
  Context& c = Ctx();
  for (;;) {
    int timeout = NextTimerTimeout();
    // Something is queued or due: sent messages that wait go first.
    if (timeout == 0)
      while (c.WaitIo(0)) {
      }
    if (c.TakeMessage(msg, true)) return msg.message != WM_QUIT;
    c.WaitIo(timeout);
  }
}

bool PeekMessage(MSG& msg) {
  Context& c = Ctx();
  while (c.WaitIo(0)) {
  }
  return c.TakeMessage(msg, true);
}

LRESULT DispatchMessage(const MSG& msg) {
  if (msg.message == WM_TIMER && msg.lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg.lParam)(msg.hwnd, WM_TIMER, static_cast<uintptr_t>(msg.wParam),
                                            GetTickCount());
    return 0;
  }
  if (msg.hwnd == 0) return 0;
  return Ctx().CallProc(msg.hwnd, msg.message, msg.wParam, msg.lParam, false, nullptr);
}

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t ms, TIMERPROC proc) {
  Context& c = Ctx();
  if (window != 0 && c.windows_.count(window) == 0) return 0;
  uint32_t interval = std::max<uint32_t>(ms, 1);
  uint64_t due = NowMs() + interval;
  for (Timer& t : c.timers_) {
    if (t.hwnd == window && t.id == id && (window != 0 || id != 0)) {
      t.interval = interval;
      t.due = due;
      t.proc = proc;
      c.Wake();
      return id;
    }
  }
  if (window == 0) id = c.next_timer_id_++;
  c.timers_.push_back(Timer{window, id, interval, due, proc});
  c.Wake();
  return id;
}

bool KillTimer(HWND window, uintptr_t id) {
  Context& c = Ctx();
  size_t removed =
      std::erase_if(c.timers_, [&](const Timer& t) { return t.hwnd == window && t.id == id; });
  if (removed != 0) c.Wake();
  return removed != 0;
}

uint32_t GetTickCount() { return static_cast<uint32_t>(NowMs()); }

int LinkEventFd() {
  Context& c = Ctx();
  c.foreign_loop_ = true;
  return c.loop_epoll_.Get();
}

int NextTimerTimeout() {
  Context& c = Ctx();
  if (!c.posted_.empty() || c.quit_) return 0;
  if (c.timers_.empty()) return -1;
  uint64_t now = NowMs();
  uint64_t next = UINT64_MAX;
  for (const Timer& t : c.timers_) next = std::min(next, t.due);
  if (next <= now) return 0;
  return static_cast<int>(std::min<uint64_t>(next - now, INT32_MAX));
}

bool ProcessPending(int& exitCode) {
  Context& c = Ctx();
  uint64_t drained;
  if (read(c.wake_.Get(), &drained, sizeof drained) < 0 && errno != EAGAIN) RaiseLastOSError();
  c.wake_signalled_ = false;
  while (c.WaitIo(0)) {
  }
  // Only what is queued or due now: handlers that post or re-arm timers are
  // served on the next round, so this always returns.
  size_t queued = c.posted_.size();
  MSG msg;
  while (queued-- > 0 && !c.posted_.empty()) {
    msg = c.posted_.front();
    c.posted_.pop_front();
    DispatchMessage(msg);
  }
  if (c.quit_ && c.posted_.empty()) {
    c.quit_ = false;
    exitCode = c.quit_code_;
    return false;
  }
  std::vector<std::pair<HWND, uintptr_t>> due;
  uint64_t now = NowMs();
  for (const Timer& t : c.timers_)
    if (t.due <= now) due.emplace_back(t.hwnd, t.id);
  for (const auto& key : due) {
    const HWND hwnd = key.first;
    const uintptr_t id = key.second;
    auto it = std::find_if(c.timers_.begin(), c.timers_.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == c.timers_.end()) continue;  // killed by an earlier tick's handler
    it->due = NowMs() + it->interval;
    DispatchMessage(MSG{hwnd, WM_TIMER, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(it->proc),
                        GetTickCount()});
  }
  return true;
}
