// Private to platform/: the per-process context that the window-message
// layer is built on, shared by its two halves. Connections.cpp owns the
// runtime folder, the listening socket, the connections to peer processes and
// the frames on them; Messages.cpp owns windows, sends, the posted queue and
// timers, and the public functions of Messages.h. Nothing outside platform/
// includes this header.
//
// One context per process, made on first use (Ctx()): the runtime folder, a
// listening socket, the process's handle blocks, its windows, timers and
// posted queue, and one connection per peer process, used in both directions.
#pragma once

#include <sched.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/FrameRing.h"
#include "platform/Messages.h"
#include "platform/SharedMemory.h"
#include "platform/SysUtils.h"

namespace messages_detail {

// A handle is block * kBlockSize + index; blocks come from a shared counter,
// so a handle names its owner's block and is never handed out twice.
constexpr int kBlockBits = 10;
constexpr int32_t kBlockSize = 1 << kBlockBits;
constexpr int32_t kMaxBlock = INT32_MAX >> kBlockBits;

// 2: a reply carries the answer of the call after its frame.
// 3: frames travel through shared rings; the hello carries their memfd.
// 4: a send may carry its arguments after its frame (kSendArgs).
constexpr uint32_t kProtocolVersion = 4;

// Bounds on what one connection may hold: an answer (entry bodies are capped
// at 64 MiB, lists of titles stay far below this) and the bytes queued for a
// peer that does not read (what its ring has no room for); past either the
// connection is closed.
constexpr uint32_t kMaxAnswer = 256u << 20;
constexpr size_t kMaxQueued = kMaxAnswer + (16u << 20);

enum FrameKind : uint32_t { kHello = 1, kSend = 2, kReply = 3, kPost = 4, kSendArgs = 5 };

// Every frame is 24 bytes in host byte order (both ends run on one machine).
struct Frame {
  uint32_t kind;
  uint32_t seq;    // kSend/kReply: call number; kHello: protocol version
  int32_t hwnd;    // kSend/kPost: target; kHello: the sender's process id (its first block)
  uint32_t msg;    // kSend/kPost: message number
  int32_t wparam;  // kSend/kPost: wParam; kReply: the result
  int32_t lparam;  // kSend/kPost: lParam; kReply: byte length of the answer that follows;
                   // kSendArgs: byte length of the arguments that follow
};
static_assert(sizeof(Frame) == 24);

inline uint64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// How long a process polls for what it expects before it blocks in epoll
// (platform/README.md, "Waiting"). A poll that finds what it waited for sets
// the budget to kMaxNs; after kMissesToStop polls in a row that did not, it is
// 0, and every kProbeEvery-th wait then polls for kMaxNs once more, so a peer
// that became fast again is noticed. Miss() tells when polling stands stopped
// (on the miss that stops it and on each probe that fails), the moment to ask
// whether the process has been moved onto one CPU since it started.
class TSpinBudget {
 public:
  static constexpr uint64_t kMaxNs = 50'000;
  static constexpr unsigned kMissesToStop = 4;
  static constexpr unsigned kProbeEvery = 64;

  uint64_t Next() {
    if (misses_ < kMissesToStop) return kMaxNs;
    return ++idle_waits_ % kProbeEvery == 0 ? kMaxNs : 0;
  }
  void Hit() { misses_ = 0; }
  bool Miss() {
    if (misses_ < kMissesToStop) ++misses_;
    return misses_ == kMissesToStop;
  }

 private:
  unsigned misses_ = 0;
  unsigned idle_waits_ = 0;
};

inline uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

using FileDescriptor = TFd;

// A connection: the socket carries the hello (with the rings' memfd), then
// only one-byte bells that wake a side that sleeps, and tells when the peer
// is gone; the frames go through the rings.
struct Connection {
  FileDescriptor fd;
  int32_t peer = 0;          // the peer process's id, known after its hello (or our connect)
  TRingPair ring;            // mapped from our connect, or from the peer's hello
  FileDescriptor hello_fd;   // the memfd that came with the hello, until it is mapped
  bool peer_closed = false;  // the socket ended: what is left in the ring is read, then we drop
  Frame in{};
  size_t have = 0;              // bytes of `in` received so far
  bool in_answer = false;       // `in` is a reply whose answer is being read
  std::vector<uint8_t> answer;  // the answer of `in`
  size_t answer_have = 0;
  uint64_t frames_in = 0;  // complete frames received: the peer's signs of life
  std::string out;         // bytes the ring had no room for yet
  size_t out_pos = 0;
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
int ConnectUnix(const std::string& path, FileDescriptor& fd);

// The folder for sockets and title files: $XDG_RUNTIME_DIR/dicorum, else
// /tmp/dicorum-<uid>, created 0700 when missing. Raises EOSError when it is
// not a folder of this user closed to everybody else.
std::string RuntimeFolder();

class Context {
 public:
  Context();
  ~Context();

  HWND NewHandle();
  // Counts a poll that found nothing against `budget`. Once polling stands
  // stopped, the process looks again at the CPUs it may run on: moved onto
  // one CPU after it started, it polls again, yielding the CPU to its peer
  // between two looks (and stops yielding when it is given more CPUs).
  void PollMissed(TSpinBudget& budget);
  // Whether polls yield the CPU (the process may run on one CPU only).
  bool PollsYield() const { return yield_; }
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
  // Writes a frame (and the answer of a reply) into the peer's ring, queues
  // what does not fit, and wakes the peer if it sleeps; false when the
  // connection is closed.
  bool WriteFrame(const ConnectionPtr& conn, const Frame& f,
                  const std::vector<uint8_t>* answer = nullptr) {
    return answer != nullptr ? WriteFrame(conn, f, answer->data(), answer->size())
                             : WriteFrame(conn, f, nullptr, 0);
  }
  bool WriteFrame(const ConnectionPtr& conn, const Frame& f, const uint8_t* extra_data,
                  size_t extra);
  // Moves queued bytes into the ring; returns how many.
  size_t Flush(const ConnectionPtr& conn);
  // Rings the peer's bell when it asked for one.
  void Notify(const ConnectionPtr& conn);
  void Bell(const ConnectionPtr& conn);
  // Reads (at most) one frame and handles it. `socket`: also take the bells
  // and the end of the socket (the frames themselves are in the ring).
  void ReadFrame(const ConnectionPtr& conn, bool socket = true);
  void ReadHello(const ConnectionPtr& conn);
  // A connection whose ring holds something, or whose socket ended, taking
  // turns among them; null when none.
  ConnectionPtr NextWithInput();
  // A send to another process; false when nothing answered (the window or
  // its process is gone, or it showed no sign of life for timeout_ms).
  bool Send(HWND h, UINT msg, WPARAM w, LPARAM l, int timeout_ms, LRESULT& result);

  // Waits at most timeout_ms (-1: forever) for I/O and handles what came.
  // Returns false when the wait timed out.
  bool WaitIo(int timeout_ms);
  // Handles whatever I/O arrives, without blocking, until `done()` holds or
  // budget_ns have passed; returns done(). The frame is expected on
  // `expected` (when not null): that connection's ring is read directly, and
  // every connection through WaitIo(0) every 20 µs or so. On one CPU each
  // round yields the CPU, so the peer can run.
  template <class Done>
  bool Poll(uint64_t budget_ns, const ConnectionPtr& expected, Done done) {
    // How often the poll also looks at every connection (through epoll).
    constexpr uint64_t kLookAroundNs = 20'000;
    uint64_t now = NowNs();
    const uint64_t end = now + budget_ns;
    uint64_t look_around = now + kLookAroundNs;
    bool everything = expected == nullptr;
    struct Rested {
      Context& c;
      const ConnectionPtr& conn;
      ~Rested() { c.Rest(conn); }
    } rested{*this, expected};
    for (unsigned round = 1;; ++round) {
      if (!everything && !expected->dead) {
        Awake(expected);  // again: a nested send may have rested it
        if (!expected->out.empty() && Flush(expected) != 0) Notify(expected);
        if (expected->ring.in.HasInput()) ReadFrame(expected, false);
      } else {
        WaitIo(0);
        everything = expected == nullptr;
      }
      if (done()) return true;
      // A yield can give the CPU away for milliseconds: the clock is read
      // after each one, or the budget would be overrun many times over.
      if (yield_ || round % 16 == 0) {
        now = NowNs();
        if (now >= end) return false;
        if (now >= look_around) {
          everything = true;
          look_around = now + kLookAroundNs;
        }
      }
      if (yield_) {
        sched_yield();
      } else {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
    }
  }
  // Answers come and go with every call: their buffers are kept for the
  // next ones rather than allocated each time. TakeBuffer returns an empty
  // vector, with room from an earlier answer when one was given back.
  std::vector<uint8_t> TakeBuffer() {
    if (spare_buffers_.empty()) return {};
    std::vector<uint8_t> buffer = std::move(spare_buffers_.back());
    spare_buffers_.pop_back();
    buffer.clear();
    return buffer;
  }
  void GiveBuffer(std::vector<uint8_t>&& buffer) {
    constexpr size_t kKept = 4;                 // nested calls each hold one
    constexpr size_t kLargestKept = 64u << 10;  // a list of titles is not kept
    if (buffer.capacity() == 0 || buffer.capacity() > kLargestKept ||
        spare_buffers_.size() == kKept)
      return;
    spare_buffers_.push_back(std::move(buffer));
  }
  // Stop asking `conn`'s peer for bells: we are about to poll its ring, and
  // every wait of ours that blocks asks again first.
  void Awake(const ConnectionPtr& conn) {
    if (conn != nullptr && conn->ring.Mapped()) conn->ring.in.Sleep(false);
  }
  // Before control goes back to a foreign loop, which blocks where we cannot
  // ask: ask for bells again, and wake that loop for what came meanwhile.
  void Rest(const ConnectionPtr& conn) {
    if (!foreign_loop_ || conn == nullptr || conn->dead || !conn->ring.Mapped()) return;
    conn->ring.in.Sleep(true);
    FullFence();
    if (conn->ring.in.HasInput()) Wake();
  }
  void HandleEvent(const epoll_event& ev);
  void HandleFrame(const ConnectionPtr& conn, const Frame& f, std::vector<uint8_t> answer);
  void Accept();
  void Drop(const ConnectionPtr& conn);

  // `reply` collects what the procedure attaches to its answer (null: the
  // message was posted, nobody waits for an answer); `args` holds the
  // arguments the sender attached (null: none).
  LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l, bool from_peer,
                   std::vector<uint8_t>* reply, std::vector<uint8_t>* args = nullptr);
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
  std::vector<ConnectionPtr> conns_;  // the live ones, for NextWithInput
  size_t next_turn_ = 0;
  unsigned ring_turns_ = 0;  // frames WaitIo took from rings without asking epoll
  std::unordered_map<int32_t, ConnectionPtr> by_peer_;
  std::unordered_map<int32_t, int32_t> block_owner_;
  int32_t last_block_ = 0;   // the block of the handle ConnectionFor found last
  ConnectionPtr last_conn_;  // and its connection
  std::vector<PendingCall*> pending_;
  uint32_t next_seq_ = 0;
  std::deque<MSG> posted_;
  bool quit_ = false;
  int quit_code_ = 0;
  std::vector<Timer> timers_;
  uintptr_t next_timer_id_ = 1;
  bool from_peer_ = false;
  std::vector<uint8_t>* reply_slot_ = nullptr;  // answer of the send being handled
  std::vector<uint8_t>* args_slot_ = nullptr;   // its arguments, until taken
  const uint8_t* send_data_ = nullptr;          // arguments of the next send made
  size_t send_size_ = 0;
  std::vector<uint8_t> last_reply_;                  // answer of the last send made
  std::vector<std::vector<uint8_t>> spare_buffers_;  // see TakeBuffer
  int peer_timeout_ms_ = -1;
  // Asked when a peer stays silent past its timeout: true waits again.
  bool (*silent_handler_)(HWND) = nullptr;
  // Receives what a handler of a peer's send raised while one of our own
  // sends waited (it must not come out of that unrelated send).
  void (*nested_error_sink_)(std::exception_ptr) = nullptr;
  // Tests only (SetDeadlineProbe): runs when a send's deadline has passed,
  // before the last look at what the peer sent meanwhile.
  void (*deadline_probe_)() = nullptr;
  // Sends waiting for their answer plus rounds of ProcessPending running.
  int depth_ = 0;
  std::unordered_set<int32_t> unresponsive_;  // peers that failed to answer in time
  std::unordered_set<int32_t> gave_up_;       // peers that gave us up for not answering
  // Time spent running peers' sends, counted only while a send with a
  // timeout waits (timed_waits_ of them): what such a wait spends on other
  // processes' calls does not count against its own peer.
  uint64_t handled_ms_ = 0;
  unsigned timed_waits_ = 0;
  bool yield_ = false;         // one CPU: polls yield it
  TSpinBudget reply_spin_;     // a send waiting for its reply
  TSpinBudget answer_spin_;    // the loop, after answering a send, for the next one
  bool answered_ = false;      // a peer's send was answered since the loop last blocked
  ConnectionPtr answered_on_;  // the connection of the last send answered
};

// The context of this process, made on first use.
Context& Ctx();

// Tests only: `probe` runs in a send whose deadline has passed, just before
// the send looks a last time at what its peer sent, so that a test can have
// the peer send something exactly then (nullptr: none).
void SetDeadlineProbe(void (*probe)());

}  // namespace messages_detail
