// The transport half of the window-message layer (see MessageContext.h):
// the runtime folder, the listening socket and the handle blocks, and the
// connections to peer processes with the frames on them (platform/README.md).
//
// Frames travel through rings in shared memory (FrameRing.h); the socket
// carries the hello with the rings' memfd, then one-byte bells that wake a
// reader that sleeps (or a writer that waits for room), and its end tells
// that the peer is gone.
//
// Frames are read one at a time, so no complete frame ever waits in a buffer
// of ours: what is pending is in a ring, where every wait looks before it
// blocks, or behind a bell that epoll (and a foreign event loop) sees.
//
// Nothing waits for a peer to read: what its ring has no room for waits in
// the connection's outgoing queue and moves in as the peer reads, so two
// processes that post to each other faster than they read cannot lock each
// other up, and a stopped peer stops nobody but itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/MessageContext.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"

namespace messages_detail {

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

  yield_ = OnOneCpu();
}

void Context::PollMissed(TSpinBudget& budget) {
  if (!budget.Miss()) return;
  const bool one = OnOneCpu();
  if (one == yield_) return;
  yield_ = one;
  // On one CPU the polls failed for want of yielding: they are worth it again.
  if (one) budget.Hit();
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
  // Calls go to the same peer, one after another, far more often than not.
  const int32_t block = h >> kBlockBits;
  if (h > 0 && block == last_block_ && last_conn_ != nullptr && !last_conn_->dead)
    return last_conn_;
  int32_t peer = OwnerOf(h);
  if (peer == 0) return nullptr;
  auto it = by_peer_.find(peer);
  if (it != by_peer_.end() && !it->second->dead) {
    last_block_ = block;
    last_conn_ = it->second;
    return it->second;
  }
  if (unresponsive_.count(peer) != 0) return nullptr;

  auto conn = std::make_shared<Connection>();
  if (ConnectUnix(Path(Format("s%d", peer)), conn->fd) != 0) return nullptr;
  // The listener must be a process of this user.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(conn->fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
    return nullptr;
  // The hello carries the rings; a fresh socket takes its 24 bytes at once.
  FileDescriptor rings(conn->ring.Create());
  if (rings.Get() < 0) return nullptr;
  Frame hello{kHello, kProtocolVersion, id_, 0, 0, 0};
  iovec part{&hello, sizeof hello};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr m{};
  m.msg_iov = &part;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  const int ring_fd = rings.Get();
  memcpy(CMSG_DATA(c), &ring_fd, sizeof ring_fd);
  ssize_t n;
  do {
    n = sendmsg(conn->fd.Get(), &m, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof hello)) return nullptr;
  conn->peer = peer;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = conn->fd.Get();
  if (epoll_ctl(io_epoll_.Get(), EPOLL_CTL_ADD, conn->fd.Get(), &ev) != 0) return nullptr;
  by_fd_[conn->fd.Get()] = conn;
  by_peer_[peer] = conn;
  conns_.push_back(conn);
  last_block_ = block;
  last_conn_ = conn;
  return conn;
}

bool Context::WriteFrame(const ConnectionPtr& conn, const Frame& f, const uint8_t* extra_data,
                         size_t extra) {
  if (conn->dead) return false;
  if (!conn->ring.Mapped()) {
    Drop(conn);  // a peer that never said hello is told nothing
    return false;
  }
  const size_t queued = conn->out.size() - conn->out_pos;
  if (queued + sizeof f + extra > kMaxQueued) {
    Drop(conn);  // the peer stopped reading long ago
    return false;
  }
  size_t sent = 0;
  if (queued == 0) {
    // Nothing waits before us: straight into the ring, a short answer in one
    // piece with its frame, so the reader finds the two together.
    constexpr size_t kJoined = 256;
    ptrdiff_t n;
    if (extra != 0 && extra <= kJoined) {
      uint8_t joined[sizeof f + kJoined];
      memcpy(joined, &f, sizeof f);
      memcpy(joined + sizeof f, extra_data, extra);
      n = conn->ring.out.Write(joined, sizeof f + extra);
    } else {
      n = conn->ring.out.Write(&f, sizeof f);
      if (n == static_cast<ptrdiff_t>(sizeof f) && extra != 0) {
        const ptrdiff_t more = conn->ring.out.Write(extra_data, extra);
        n = more < 0 ? more : n + more;
      }
    }
    if (n < 0) {
      Drop(conn);
      return false;
    }
    sent = static_cast<size_t>(n);
    if (sent == sizeof f + extra) {
      Notify(conn);
      return true;
    }
  }
  // Queue what is left, in order; it moves in as the peer makes room.
  const char* frame = reinterpret_cast<const char*>(&f);
  if (sent < sizeof f) conn->out.append(frame + sent, sizeof f - sent);
  const size_t answer_sent = sent > sizeof f ? sent - sizeof f : 0;
  if (extra > answer_sent)
    conn->out.append(reinterpret_cast<const char*>(extra_data) + answer_sent, extra - answer_sent);
  if (Flush(conn) != 0 || sent != 0) Notify(conn);
  return !conn->dead;
}

size_t Context::Flush(const ConnectionPtr& conn) {
  size_t moved = 0;
  bool asked = false;
  while (!conn->dead && conn->out_pos < conn->out.size()) {
    const ptrdiff_t n =
        conn->ring.out.Write(conn->out.data() + conn->out_pos, conn->out.size() - conn->out_pos);
    if (n < 0) {
      Drop(conn);
      return moved;
    }
    if (n == 0) {
      // Full: ask the reader for a bell when it makes room, then look once
      // more, in case it made room before it could see the question.
      if (asked) break;
      conn->ring.out.WaitForRoom();
      FullFence();
      asked = true;
      continue;
    }
    conn->out_pos += static_cast<size_t>(n);
    moved += static_cast<size_t>(n);
  }
  if (conn->out_pos == conn->out.size()) {
    conn->out.clear();
    conn->out_pos = 0;
  } else if (conn->out_pos >= (1u << 20)) {
    conn->out.erase(0, conn->out_pos);
    conn->out_pos = 0;
  }
  return moved;
}

void Context::Notify(const ConnectionPtr& conn) {
  if (!conn->dead && conn->ring.out.ReaderSleeps()) Bell(conn);
}

void Context::Bell(const ConnectionPtr& conn) {
  // A full socket holds bells enough; a closed one is noticed by its reader.
  const char bell = 0;
  ssize_t n;
  do {
    n = send(conn->fd.Get(), &bell, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
}

void Context::Drop(const ConnectionPtr& conn) {
  if (conn->dead) return;
  conn->dead = true;
  if (conn->peer != 0 && conn->ring.Mapped() && conn->ring.in.WriterGaveUp())
    gave_up_.insert(conn->peer);
  if (last_conn_ == conn) last_conn_ = nullptr;
  epoll_ctl(io_epoll_.Get(), EPOLL_CTL_DEL, conn->fd.Get(), nullptr);
  by_fd_.erase(conn->fd.Get());
  auto it = by_peer_.find(conn->peer);
  if (it != by_peer_.end() && it->second == conn) by_peer_.erase(it);
  std::erase(conns_, conn);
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
    conns_.push_back(conn);
  }
}

ConnectionPtr Context::NextWithInput() {
  const size_t count = conns_.size();
  for (size_t i = 0; i < count; ++i) {
    const ConnectionPtr& conn = conns_[(next_turn_ + i) % count];
    if (conn->ring.Mapped() && (conn->peer_closed || conn->ring.in.HasInput())) {
      next_turn_ = (next_turn_ + i + 1) % count;
      return conn;
    }
  }
  return nullptr;
}

bool Context::WaitIo(int timeout_ms) {
  // Frames in rings first; now and then epoll too, so a peer that keeps its
  // ring full cannot hide the others' bells and new connections.
  bool handled = false;
  if (ConnectionPtr conn = NextWithInput()) {
    ReadFrame(conn, false);
    handled = true;
    if (++ring_turns_ % 16 != 0) return true;
    timeout_ms = 0;
  } else if (timeout_ms != 0) {
    // About to block: every reader asks its writer for a bell, then looks
    // once more, for what was written before the writer could see that.
    for (const ConnectionPtr& c : conns_)
      if (c->ring.Mapped()) c->ring.in.Sleep(true);
    FullFence();
    if (ConnectionPtr ready = NextWithInput()) {
      ReadFrame(ready, false);
      return true;
    }
  }
  epoll_event events[8];
  int n;
  do {
    n = epoll_wait(io_epoll_.Get(), events, 8, timeout_ms);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return handled;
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
  if ((ev.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) ReadFrame(conn, true);
}

void Context::ReadHello(const ConnectionPtr& conn) {
  // Before the hello nothing but the hello may come, on the socket, with
  // the descriptor of the rings attached to its bytes.
  char* p = reinterpret_cast<char*>(&conn->in);
  iovec part{p + conn->have, sizeof(Frame) - conn->have};
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  msghdr m{};
  m.msg_iov = &part;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(conn->fd.Get(), &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  bool bad = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
             (n > 0 && (m.msg_flags & MSG_CTRUNC) != 0);
  for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&m) : nullptr; c != nullptr; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (conn->hello_fd.Get() < 0 && count == 1)
        conn->hello_fd.Reset(fd);
      else {
        close(fd);
        bad = true;  // more than one descriptor
      }
    }
  }
  if (bad) {
    Drop(conn);
    return;
  }
  if (n < 0) return;
  conn->have += static_cast<size_t>(n);
  if (conn->have < sizeof(Frame)) return;
  conn->have = 0;
  ++conn->frames_in;
  if (conn->in.kind != kHello || conn->hello_fd.Get() < 0 ||
      !conn->ring.Adopt(conn->hello_fd.Get())) {
    Drop(conn);  // not our protocol
    return;
  }
  conn->hello_fd.Reset();
  Frame f = conn->in;
  HandleFrame(conn, f, {});
}

void Context::ReadFrame(const ConnectionPtr& conn, bool socket) {
  if (!conn->ring.Mapped()) {
    ReadHello(conn);
    return;
  }
  if (socket) {
    // The bells (taken all at once: each only says "look at the ring") and
    // the end of the socket. Bytes we queued may fit now too.
    char bells[64];
    ssize_t n;
    do {
      n = recv(conn->fd.Get(), bells, sizeof bells, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) conn->peer_closed = true;
    if (!conn->out.empty() && Flush(conn) != 0) Notify(conn);
    if (conn->dead) return;
  }
  // A writer that waits for room hears of the room we made once, before a
  // handler runs or we return: one look (and its fence) for all the pieces.
  bool got = false;
  bool untold = false;
  auto tell_writer = [&] {
    if (untold && !conn->dead && conn->ring.in.TakeWriterWait()) Bell(conn);
    untold = false;
  };
  struct Told {
    decltype(tell_writer)& tell;
    ~Told() { tell(); }
  } told{tell_writer};
  auto receive = [&](void* into, size_t size) -> ssize_t {
    const ptrdiff_t n = conn->ring.in.Read(into, size);
    if (n < 0) {
      Drop(conn);  // the peer broke the ring's indices
      return -1;
    }
    if (n > 0) got = untold = true;
    return n;
  };
  auto end_of_input = [&] {
    if (!got && conn->peer_closed) Drop(conn);  // nothing left from a peer that is gone
  };
  if (!conn->in_answer) {
    char* p = reinterpret_cast<char*>(&conn->in);
    ssize_t n = receive(p + conn->have, sizeof(Frame) - conn->have);
    if (n <= 0) {
      if (n == 0) end_of_input();
      return;
    }
    conn->have += static_cast<size_t>(n);
    if (conn->have < sizeof(Frame)) return;
    conn->have = 0;
    const uint32_t size = static_cast<uint32_t>(conn->in.lparam);
    // A reply carries its answer, a send with arguments those arguments.
    if ((conn->in.kind != kReply && conn->in.kind != kSendArgs) || size == 0) {
      ++conn->frames_in;
      Frame f = conn->in;
      tell_writer();
      HandleFrame(conn, f, {});
      return;
    }
    if (size > kMaxAnswer) {
      Drop(conn);
      return;
    }
    conn->in_answer = true;
    conn->answer = TakeBuffer();
    conn->answer.resize(size);
    conn->answer_have = 0;
  }
  // The answer of a reply: everything that is there now, up to its end.
  while (conn->answer_have < conn->answer.size()) {
    ssize_t n =
        receive(conn->answer.data() + conn->answer_have, conn->answer.size() - conn->answer_have);
    if (n < 0) return;
    if (n == 0) {
      end_of_input();
      return;
    }
    conn->answer_have += static_cast<size_t>(n);
  }
  conn->in_answer = false;
  ++conn->frames_in;
  Frame f = conn->in;
  tell_writer();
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
    case kSend:
    case kSendArgs: {
      // A peer that gave us up waits for no answer: its calls still in the
      // ring are not run (their handlers would act for nobody, and the
      // calls they made would meet a closed link).
      if (conn->ring.in.WriterGaveUp()) {
        GiveBuffer(std::move(answer));
        return;
      }
      // The arguments came after the frame, in its lParam's place.
      const bool with_args = f.kind == kSendArgs;
      const LPARAM l = with_args ? 0 : f.lparam;
      LRESULT result = 0;
      std::vector<uint8_t> reply_answer = TakeBuffer();
      {
        // The handler's time, once, however deeply the sends it handles
        // while it waits are nested in it.
        struct Timing {
          Context& c;
          const bool on = c.timed_waits_ != 0;
          const uint64_t start = on ? NowMs() : 0;
          const uint64_t before = c.handled_ms_;
          ~Timing() {
            if (on) c.handled_ms_ = before + (NowMs() - start);
          }
        } timing{*this};
        try {
          result = CallProc(f.hwnd, f.msg, f.wparam, l, true, &reply_answer,
                            with_args ? &answer : nullptr);
        } catch (...) {
          Frame reply{kReply, f.seq, 0, 0, 0, 0};
          WriteFrame(conn, reply);
          // While a send of ours waits, the error belongs to nobody on the
          // way out: it goes to the sink, not out of that unrelated send.
          if (pending_.empty() || nested_error_sink_ == nullptr) throw;
          nested_error_sink_(std::current_exception());
          return;
        }
      }
      // The peer's next call is likely soon, and our own loop polls for it
      // (GetMessage), so it need not ring.
      if (!foreign_loop_) Awake(conn);
      Frame reply{kReply,
                  f.seq,
                  0,
                  0,
                  static_cast<int32_t>(result),
                  static_cast<int32_t>(reply_answer.size())};
      WriteFrame(conn, reply, &reply_answer);
      GiveBuffer(std::move(reply_answer));
      answered_ = true;
      answered_on_ = conn;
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

Context& Ctx() {
  static Context context;
  return context;
}

}  // namespace messages_detail
