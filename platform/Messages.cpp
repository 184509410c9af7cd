// Hidden windows and window messages between processes: see Messages.h.
// This half holds windows, sends, the posted queue and timers, and the public
// functions; the runtime folder, connections and frames are in
// Connections.cpp, the context both share in MessageContext.h.
#include "platform/Messages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/MessageContext.h"
#include "platform/SysUtils.h"

namespace messages_detail {

// An unknown window, or one without a procedure, answers 0 without a call. The slots read by
// InSendMessageFromPeer, SetReplyData and TakeSendData are swapped in for this call. Restore puts
// the caller's slots back on every exit, including an exception, so a procedure that sends or
// handles nested sends leaves the outer call's slots intact.
LRESULT Context::CallProc(HWND h, UINT msg, WPARAM w, LPARAM l, bool from_peer,
                          std::vector<uint8_t>* reply, std::vector<uint8_t>* args) {
  auto it = windows_.find(h);
  if (it == windows_.end() || it->second.proc == nullptr) return 0;
  struct Restore {
    Context& c;
    bool from_peer;
    std::vector<uint8_t>* reply;
    std::vector<uint8_t>* args;
    ~Restore() {
      c.from_peer_ = from_peer;
      c.reply_slot_ = reply;
      c.args_slot_ = args;
    }
  } restore{*this, from_peer_, reply_slot_, args_slot_};
  from_peer_ = from_peer;
  reply_slot_ = reply;
  args_slot_ = args;
  return it->second.proc(h, msg, w, l);
}

bool Context::Send(HWND h, UINT msg, WPARAM w, LPARAM l, int timeout_ms, LRESULT& result) {
  result = 0;
  // A send that fails leaves no earlier answer behind for TakeReplyData.
  last_reply_.clear();
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } in_link{depth_};
  // The arguments belong to this send alone, whatever runs while it waits.
  const uint8_t* const data = send_data_;
  const size_t size = send_size_;
  send_data_ = nullptr;
  send_size_ = 0;
  // For one of our own handles the procedure runs here. The result says whether the window existed
  // before the call, so a procedure that destroys its own window still counts as answered. The
  // arguments are copied so that TakeSendData can move them out.
  if (IsOwnHandle(h)) {
    const bool live = windows_.count(h) != 0;
    std::vector<uint8_t> answer;
    std::vector<uint8_t> args;
    if (data != nullptr) args.assign(data, data + size);
    result = CallProc(h, msg, w, l, false, &answer, data != nullptr ? &args : nullptr);
    last_reply_ = std::move(answer);
    return live;
  }
  ConnectionPtr conn = ConnectionFor(h);
  if (conn == nullptr) return false;
  if (size > kMaxAnswer) return false;  // the peer would close the connection
  // Replies are matched to this call by `seq`.
  PendingCall call{++next_seq_, conn.get(), false, false, 0, {}};
  Frame f{kSend, call.seq, h, msg, static_cast<int32_t>(w), static_cast<int32_t>(l)};
  // With arguments the frame becomes kSendArgs, and its lparam carries their byte length in place
  // of `l`.
  if (data != nullptr) {
    f.kind = kSendArgs;
    f.lparam = static_cast<int32_t>(size);
  }
  // We look for the reply ourselves: the peer need not ring for it (a wait
  // that blocks asks again first, and so does the way back to a foreign
  // loop).
  Awake(conn);
  // Whatever the exit, the call leaves pending_, and the connection goes back to asking for bells
  // when a foreign loop runs.
  struct Unregister {
    Context& c;
    PendingCall* call;
    const ConnectionPtr& conn;
    ~Unregister() {
      std::erase(c.pending_, call);
      c.Rest(conn);
    }
  } unregister{*this, &call, conn};
  if (!WriteFrame(conn, f, data, size)) return false;
  pending_.push_back(&call);
  // The deadline counts the time the peer shows no sign of life while we
  // wait; time spent running other processes' calls meanwhile is not its.
  uint64_t deadline = timeout_ms < 0 ? UINT64_MAX : NowMs() + static_cast<uint64_t>(timeout_ms);
  // Any new frame from the peer is a sign of life and restarts the deadline.
  uint64_t seen = conn->frames_in;
  struct TimedWait {
    unsigned& waits;
    const bool on;
    TimedWait(unsigned& w, bool timed) : waits(w), on(timed) { waits += on ? 1 : 0; }
    ~TimedWait() { waits -= on ? 1 : 0; }
  } timed{timed_waits_, timeout_ms >= 0};
  // The first wait polls: a quick answer is taken without waiting for the
  // scheduler to wake us.
  uint64_t spin = reply_spin_.Next();
  // The timeout caps the first poll. For example, timeout_ms 0 gives no poll at all, and
  // timeout_ms 1 keeps the full 50 µs budget.
  if (timeout_ms >= 0) spin = std::min<uint64_t>(spin, uint64_t(timeout_ms) * 1000000u);
  while (!call.done) {
    int wait = -1;
    if (timeout_ms >= 0) {
      const uint64_t now = NowMs();
      if (now >= deadline) {
        if (deadline_probe_ != nullptr) deadline_probe_();
        // WaitIo(0) returns false once nothing more is there, so this drains what already arrived
        // without blocking.
        while (!call.done && WaitIo(0)) {
        }
        if (call.done) break;
        // What arrived in that last look is a sign of life too.
        if (conn->frames_in != seen) {
          seen = conn->frames_in;
          deadline = NowMs() + static_cast<uint64_t>(timeout_ms);
          continue;
        }
        // The application may choose to wait longer for a silent peer.
        if (silent_handler_ != nullptr && !conn->dead && silent_handler_(h)) {
          deadline = NowMs() + static_cast<uint64_t>(timeout_ms);
          continue;
        }
        // No answer in time: the peer counts as gone from now on, and what
        // we sent it meanwhile waits for nobody (it learns so when it wakes).
        unresponsive_.insert(conn->peer);
        if (conn->ring.Mapped()) conn->ring.out.MarkGaveUp();
        Drop(conn);
        return false;
      }
      // WaitIo takes an int, so a far deadline is cut to INT32_MAX ms.
      wait = static_cast<int>(std::min<uint64_t>(deadline - now, INT32_MAX));
    }
    const uint64_t handled_before = handled_ms_;
    // Only the first round polls; every later round blocks in WaitIo.
    if (spin != 0) {
      if (Poll(spin, conn, [&] { return call.done; }))
        reply_spin_.Hit();
      else
        PollMissed(reply_spin_);
      spin = 0;
    } else {
      WaitIo(wait);
    }
    const uint64_t busy_ms = handled_ms_ - handled_before;
    if (timeout_ms >= 0) {
      if (conn->frames_in != seen) {
        seen = conn->frames_in;
        deadline = NowMs() + static_cast<uint64_t>(timeout_ms);
      } else {
        // Time spent on other processes' sends moves the deadline on. For example, a deadline at
        // 1000 ms plus 300 ms of such work and no frame from this peer becomes 1300.
        deadline += busy_ms;
      }
    }
  }
  result = static_cast<LRESULT>(call.result);
  // last_reply_ may hold an answer left by a nested send that nobody took; its buffer goes back to
  // the pool before this call's answer replaces it.
  GiveBuffer(std::move(last_reply_));  // an answer nobody took
  last_reply_ = std::move(call.answer);
  return call.answered;
}

void Context::Wake() {
  // One eventfd write per wakeup: ProcessPending clears wake_signalled_ after draining. A failed
  // write leaves the flag unset, so the next Wake tries again.
  if (!foreign_loop_ || wake_signalled_) return;
  uint64_t one = 1;
  if (write(wake_.Get(), &one, sizeof one) == sizeof one) wake_signalled_ = true;
}

// The posted queue goes first, then the quit, then the earliest due timer. A timer is re-armed
// from now, so missed ticks collapse into one: interval 100, due 1000, read at 1250 gives one
// WM_TIMER, next due at 1350.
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
}  // namespace messages_detail

using namespace messages_detail;

namespace {

// What SetSendData(nullptr, 0) attaches: arguments, none of them.
const uint8_t kNoData = 0;

// Writes all of `data` to a regular file; a short write without an error
// code is reported as EIO.
int WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    // A write cut short by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

HWND CreateWindow(std::string_view className, std::string_view title, WNDPROC proc,
                  void* userData) {
  Context& c = Ctx();
  HWND h = c.NewHandle();
  Window w{std::string(className), std::string(title), proc, userData};
  // FindWindow lists only names of the form "t<digits>", so it never sees the hidden ".t" file
  // half written. The rename then publishes the whole content at once. A leftover hidden file is
  // removed first, and O_EXCL with O_NOFOLLOW make the open fail rather than write through an
  // existing file or link.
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
  // The window is registered only once its title file is published; if publishing fails, nothing
  // is registered.
  c.windows_.emplace(h, std::move(w));
  return h;
}

bool DestroyWindow(HWND window) {
  Context& c = Ctx();
  auto it = c.windows_.find(window);
  if (it == c.windows_.end()) return false;
  if (!it->second.title.empty()) unlink(c.Path(Format("t%d", window)).c_str());
  c.windows_.erase(it);
  // The window's timers and queued messages go with it, so none is dispatched to a dead handle.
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

bool SameProcess(HWND a, HWND b) {
  Context& c = Ctx();
  const int32_t owner = c.OwnerOf(a);
  // A handle without a block link has owner 0, which never matches, even when a equals b.
  return owner != 0 && owner == c.OwnerOf(b);
}

bool PeerGone(HWND window) {
  Context& c = Ctx();
  // Our own handle is gone exactly when its window is no longer registered. A peer that timed out
  // counts as gone.
  if (c.IsOwnHandle(window)) return c.windows_.count(window) == 0;
  const int32_t peer = c.OwnerOf(window);
  if (peer != 0 && c.unresponsive_.count(peer) != 0) return true;
  return c.OwnerGone(window);
}

HWND FindWindow(std::string_view className, std::string_view title) {
  // Untitled windows publish no file, so they are never found.
  if (title.empty()) return 0;
  Context& c = Ctx();
  std::string wanted = std::string(className) + '\0' + std::string(title);
  DIR* dir = opendir(c.dir_.c_str());
  if (dir == nullptr) return 0;
  std::vector<HWND> candidates;
  while (dirent* e = readdir(dir)) {
    // Hidden ".t" files fail the first test, and names with anything after the digits fail the end
    // check.
    if (e->d_name[0] != 't' || e->d_name[1] < '0' || e->d_name[1] > '9') continue;
    char* end = nullptr;
    long h = strtol(e->d_name + 1, &end, 10);
    if (*end == '\0' && h > 0 && h <= INT32_MAX) candidates.push_back(static_cast<HWND>(h));
  }
  closedir(dir);
  // Sorted, so the lowest matching handle wins.
  std::sort(candidates.begin(), candidates.end());
  for (HWND h : candidates) {
    std::string path = c.Path(Format("t%d", h));
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) continue;
    // One byte more than expected is asked for, so a longer file reads more and is rejected: the
    // name must match whole, not as a prefix.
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
    // A file whose owner has ended is removed along the way.
    if (c.OwnerGone(h)) unlink(path.c_str());
  }
  return 0;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Context& c = Ctx();
  LRESULT result = 0;
  // The process-wide timeout applies (-1: wait forever); a send that is not answered yields 0.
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

void SetPeerSilentHandler(bool (*handler)(HWND window)) { Ctx().silent_handler_ = handler; }

bool PeerGaveUp(HWND window) {
  Context& c = Ctx();
  const int32_t peer = c.OwnerOf(window);
  return peer != 0 && c.gave_up_.count(peer) != 0;
}

void SetNestedErrorSink(void (*sink)(std::exception_ptr error)) { Ctx().nested_error_sink_ = sink; }

namespace messages_detail {
void SetDeadlineProbe(void (*probe)()) { Ctx().deadline_probe_ = probe; }
}  // namespace messages_detail

int LinkDepth() { return Ctx().depth_; }

void SetReplyData(const void* data, size_t size) {
  Context& c = Ctx();
  // Outside the handling of a send (for example a dispatched post) there is nobody to answer, and
  // the data is ignored.
  if (c.reply_slot_ == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  c.reply_slot_->assign(bytes, bytes + size);
}

void SetSendData(const void* data, size_t size) {
  Context& c = Ctx();
  // Only the pointer is kept, so the bytes must stay valid until the next Send reads them. A null
  // pointer still attaches arguments, of zero bytes, which makes the send a kSendArgs.
  c.send_data_ = data != nullptr ? static_cast<const uint8_t*>(data) : &kNoData;
  c.send_size_ = data != nullptr ? size : 0;
}

bool TakeSendData(std::vector<uint8_t>& data) {
  Context& c = Ctx();
  // The arguments can be taken once per call; a second take returns false.
  if (c.args_slot_ == nullptr) return false;
  data = std::move(*c.args_slot_);
  c.args_slot_ = nullptr;
  return true;
}

std::vector<uint8_t> TakeReplyData() {
  std::vector<uint8_t> answer;
  answer.swap(Ctx().last_reply_);
  return answer;
}

void RecycleReplyData(std::vector<uint8_t>&& data) { Ctx().GiveBuffer(std::move(data)); }

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Context& c = Ctx();
  // Window 0 queues a message for this process's loop rather than for a window.
  if (window == 0 || c.IsOwnHandle(window)) {
    if (window != 0 && c.windows_.count(window) == 0) return false;
    c.posted_.push_back(MSG{window, message, wParam, lParam, GetTickCount()});
    c.Wake();
    return true;
  }
  ConnectionPtr conn = c.ConnectionFor(window);
  if (conn == nullptr) return false;
  Frame f{kPost, 0, window, message, static_cast<int32_t>(wParam), static_cast<int32_t>(lParam)};
  // A post to a peer is one kPost frame, and no answer comes back.
  return c.WriteFrame(conn, f);
}

void PostQuitMessage(int exitCode) {
  Context& c = Ctx();
  // The quit is delivered only after the posted queue has emptied (see TakeMessage).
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
    // Poll stops at a new answer, a post or a quit. It is capped by the next timer, for example 50
    // µs cut to 0 when a timer is due now.
    if (c.answered_) {
      // Right after an answer the next call of the peer's loop is likely:
      // it is taken without waiting for the scheduler to wake us.
      c.answered_ = false;
      uint64_t spin = c.answer_spin_.Next();
      if (timeout >= 0) spin = std::min<uint64_t>(spin, uint64_t(timeout) * 1000000u);
      if (spin != 0) {
        // Moving it out leaves answered_on_ empty until the next answer.
        const ConnectionPtr peer = std::move(c.answered_on_);
        if (c.Poll(spin, peer, [&] { return c.answered_ || !c.posted_.empty() || c.quit_; }))
          c.answer_spin_.Hit();
        else
          c.PollMissed(c.answer_spin_);
        continue;
      }
    }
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
  // A timer with a procedure calls it directly, with the tick count as its last argument.
  if (msg.message == WM_TIMER && msg.lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg.lParam)(msg.hwnd, WM_TIMER, static_cast<uintptr_t>(msg.wParam),
                                            GetTickCount());
    return 0;
  }
  if (msg.hwnd == 0) return 0;
  // No reply slot is given: SetReplyData does nothing during a dispatched message.
  return Ctx().CallProc(msg.hwnd, msg.message, msg.wParam, msg.lParam, false, nullptr);
}

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t ms, TIMERPROC proc) {
  Context& c = Ctx();
  if (window != 0 && c.windows_.count(window) == 0) return 0;
  // A zero interval becomes 1 ms.
  uint32_t interval = std::max<uint32_t>(ms, 1);
  uint64_t due = NowMs() + interval;
  for (Timer& t : c.timers_) {
    // The same window and id re-arm the existing timer. A thread timer (window 0) is matched only
    // by a non-zero id; with id 0 it always gets a fresh id from next_timer_id_.
    if (t.hwnd == window && t.id == id && (window != 0 || id != 0)) {
      t.interval = interval;
      t.due = due;
      t.proc = proc;
      // A foreign loop is woken so it takes the new due time into account.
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

// Milliseconds of the monotonic clock, truncated to 32 bits, so the count wraps.
uint32_t GetTickCount() { return static_cast<uint32_t>(NowMs()); }

int LinkEventFd() {
  Context& c = Ctx();
  if (!c.foreign_loop_) {
    // From now on a foreign loop blocks where we cannot ask for bells, so each connection asks for
    // them now.
    c.foreign_loop_ = true;
    for (const ConnectionPtr& conn : c.conns_) c.Rest(conn);
  }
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
  // Time to the earliest timer in ms, 0 when something is queued or a quit waits, -1 when no timer
  // exists.
  return static_cast<int>(std::min<uint64_t>(next - now, INT32_MAX));
}

bool ProcessPending(int& exitCode) {
  Context& c = Ctx();
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } in_link{c.depth_};
  uint64_t drained;
  // Draining the eventfd and clearing the flag lets Wake signal again for what comes next.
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
  // The quit ends the loop only once the queue is empty, so messages posted before it are still
  // dispatched.
  if (c.quit_ && c.posted_.empty()) {
    c.quit_ = false;
    exitCode = c.quit_code_;
    return false;
  }
  std::vector<std::pair<HWND, uintptr_t>> due;
  uint64_t now = NowMs();
  for (const Timer& t : c.timers_)
    if (t.due <= now) due.emplace_back(t.hwnd, t.id);
  // A handler may kill or re-arm other timers, so each due timer is looked up again before it
  // runs.
  for (const auto& key : due) {
    const HWND hwnd = key.first;
    const uintptr_t id = key.second;
    auto it = std::find_if(c.timers_.begin(), c.timers_.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == c.timers_.end()) continue;  // killed by an earlier tick's handler
    // The timer is re-armed before its handler runs, so a handler that calls SetTimer sets the
    // final due time.
    it->due = NowMs() + it->interval;
    DispatchMessage(MSG{hwnd, WM_TIMER, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(it->proc),
                        GetTickCount()});
  }
  return true;
}
