// Hidden windows and window messages between processes: see Messages.h; the
// files and frames are described in platform/README.md.
//
// One context per process, made on first use: the runtime folder, a listening
// socket, the process's handle blocks, its windows, timers and posted queue,
// and one connection per peer process, used in both directions. Frames are
// read one at a time, so no complete frame ever waits in a buffer of ours:
// whatever is pending is visible to epoll, which lets nested waits and a
// foreign event loop see exactly what is left to do.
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
#include <vector>

#include "platform/SharedMemory.h"
#include "platform/SysUtils.h"

namespace {

// A handle is block * kBlockSize + index; blocks come from a shared counter,
// so a handle names its owner's block and is never handed out twice.
constexpr int kBlockBits = 10;
constexpr int32_t kBlockSize = 1 << kBlockBits;
constexpr int32_t kMaxBlock = INT32_MAX >> kBlockBits;

constexpr uint32_t kProtocolVersion = 1;

enum FrameKind : uint32_t { kHello = 1, kSend = 2, kReply = 3, kPost = 4 };

// Every frame is 24 bytes in host byte order (both ends run on one machine).
struct Frame {
  uint32_t kind;
  uint32_t seq;    // kSend/kReply: call number; kHello: protocol version
  int32_t hwnd;    // kSend/kPost: target; kHello: the sender's process id (its first block)
  uint32_t msg;    // kSend/kPost: message number
  int32_t wparam;  // kSend/kPost: wParam; kReply: the result
  int32_t lparam;  // kSend/kPost: lParam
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
  size_t have = 0;  // bytes of `in` received so far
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
  int32_t result = 0;
};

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
  bool WriteFrame(const ConnectionPtr& conn, const Frame& f);

  // Waits at most timeout_ms (-1: forever) for I/O and handles what came.
  // Returns false when the wait timed out.
  bool WaitIo(int timeout_ms);
  void HandleEvent(const epoll_event& ev);
  void HandleFrame(const ConnectionPtr& conn, const Frame& f);
  void Accept();
  void Drop(const ConnectionPtr& conn);

  LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l, bool from_peer);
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
  if (listen(listen_.Get(), 64) != 0 || rename(temp.c_str(), final_path.c_str()) != 0) {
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
    FileDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = Path(name);
    if (fd.Get() < 0 || path.size() >= sizeof addr.sun_path) continue;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
        errno == ECONNREFUSED)
      unlink(path.c_str());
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

ConnectionPtr Context::ConnectionFor(HWND h) {
  if (h <= 0) return nullptr;
  int32_t block = h >> kBlockBits;
  int32_t peer;
  auto known = block_owner_.find(block);
  if (known != block_owner_.end()) {
    peer = known->second;
  } else {
    char target[64];
    ssize_t n = readlink(Path(Format("b%d", block)).c_str(), target, sizeof target - 1);
    if (n <= 1 || target[0] != 's') return nullptr;
    target[n] = '\0';
    char* end = nullptr;
    long value = strtol(target + 1, &end, 10);
    if (*end != '\0' || value <= 0 || value > kMaxBlock) return nullptr;
    peer = static_cast<int32_t>(value);
    block_owner_[block] = peer;
  }
  auto it = by_peer_.find(peer);
  if (it != by_peer_.end() && !it->second->dead) return it->second;

  auto conn = std::make_shared<Connection>();
  conn->fd.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (conn->fd.Get() < 0) return nullptr;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = Path(Format("s%d", peer));
  if (path.size() >= sizeof addr.sun_path) return nullptr;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (connect(conn->fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
  // The listener must be a process of this user.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(conn->fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
    return nullptr;
  conn->peer = peer;
  Frame hello{kHello, kProtocolVersion, id_, 0, 0, 0};
  if (send(conn->fd.Get(), &hello, sizeof hello, MSG_NOSIGNAL) != sizeof hello) return nullptr;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = conn->fd.Get();
  if (epoll_ctl(io_epoll_.Get(), EPOLL_CTL_ADD, conn->fd.Get(), &ev) != 0) return nullptr;
  by_fd_[conn->fd.Get()] = conn;
  by_peer_[peer] = conn;
  return conn;
}

bool Context::WriteFrame(const ConnectionPtr& conn, const Frame& f) {
  if (conn->dead) return false;
  const char* p = reinterpret_cast<const char*>(&f);
  size_t left = sizeof f;
  while (left > 0) {
    ssize_t n = send(conn->fd.Get(), p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Drop(conn);
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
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
    int fd = accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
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
  if (n <= 0) return false;
  for (int i = 0; i < n; ++i) HandleEvent(events[i]);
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
  char* p = reinterpret_cast<char*>(&conn->in);
  ssize_t n;
  do {
    n = recv(conn->fd.Get(), p + conn->have, sizeof(Frame) - conn->have, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    Drop(conn);
    return;
  }
  if (n < 0) return;
  conn->have += static_cast<size_t>(n);
  if (conn->have < sizeof(Frame)) return;
  conn->have = 0;
  Frame f = conn->in;
  HandleFrame(conn, f);
}

void Context::HandleFrame(const ConnectionPtr& conn, const Frame& f) {
  switch (f.kind) {
    case kHello:
      if (f.seq != kProtocolVersion || f.hwnd <= 0 || conn->peer != 0) {
        Drop(conn);
        return;
      }
      conn->peer = f.hwnd;
      if (by_peer_.find(f.hwnd) == by_peer_.end()) by_peer_[f.hwnd] = conn;
      return;
    case kSend: {
      LRESULT result = 0;
      try {
        result = CallProc(f.hwnd, f.msg, f.wparam, f.lparam, true);
      } catch (...) {
        Frame reply{kReply, f.seq, 0, 0, 0, 0};
        WriteFrame(conn, reply);
        throw;
      }
      Frame reply{kReply, f.seq, 0, 0, static_cast<int32_t>(result), 0};
      WriteFrame(conn, reply);
      return;
    }
    case kReply:
      for (PendingCall* call : pending_) {
        if (call->seq == f.seq && call->conn == conn.get()) {
          call->done = true;
          call->result = f.wparam;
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

LRESULT Context::CallProc(HWND h, UINT msg, WPARAM w, LPARAM l, bool from_peer) {
  auto it = windows_.find(h);
  if (it == windows_.end() || it->second.proc == nullptr) return 0;
  bool saved = from_peer_;
  from_peer_ = from_peer;
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{from_peer_, saved};
  return it->second.proc(h, msg, w, l);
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
    FileDescriptor fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.Get() < 0) RaiseLastOSError();
    if (write(fd.Get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        rename(temp.c_str(), c.Path(Format("t%d", h)).c_str()) != 0) {
      int code = errno;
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
    unlink(path.c_str());  // its process is gone
  }
  return 0;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Context& c = Ctx();
  if (c.IsOwnHandle(window)) return c.CallProc(window, message, wParam, lParam, false);
  ConnectionPtr conn = c.ConnectionFor(window);
  if (conn == nullptr) return 0;
  PendingCall call{++c.next_seq_, conn.get()};
  Frame f{
      kSend, call.seq, window, message, static_cast<int32_t>(wParam), static_cast<int32_t>(lParam)};
  if (!c.WriteFrame(conn, f)) return 0;
  c.pending_.push_back(&call);
  struct Unregister {
    Context& c;
    PendingCall* call;
    ~Unregister() { std::erase(c.pending_, call); }
  } unregister{c, &call};
  while (!call.done) c.WaitIo(-1);
  return static_cast<LRESULT>(call.result);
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
  return Ctx().CallProc(msg.hwnd, msg.message, msg.wParam, msg.lParam, false);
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
