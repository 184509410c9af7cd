// Hidden windows and window messages between the processes of one user: the
// stand-in for the desktop's window manager that the link is built on.
//
// A window is a handle (a positive 32-bit number, unique among all windows of
// all processes of the user and never reused while any process of the system
// runs), a class, a title and a window procedure. Messages sent to a window of
// another process travel over Unix-domain sockets in the user's runtime folder
// (wire format in platform/README.md). Everything here runs on the main thread
// of the process; nothing is thread-safe.
//
// Runtime folder: $XDG_RUNTIME_DIR/dicorum, else /tmp/dicorum-<uid> (0700).
// Tests isolate a group of processes by giving them a private XDG_RUNTIME_DIR.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

using HWND = int32_t;
using UINT = uint32_t;
using WPARAM = intptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A window procedure. It may throw: the exception leaves through whoever
// delivered the message (SendMessage, DispatchMessage, GetMessage).
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Called by DispatchMessage for a WM_TIMER whose timer has a procedure.
using TIMERPROC = void (*)(HWND window, UINT message, uintptr_t id, uint32_t tick);

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr const char* kStaticClass = "STATIC";

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;  // tick count when the message was queued
};

// Creates a window of this process. `title` may be empty; a window with a
// title can be found by FindWindow from any process of the user. Never
// returns 0; raises EOSError when the platform cannot be set up.
HWND CreateWindow(std::string_view className, std::string_view title, WNDPROC proc,
                  void* userData = nullptr);
// Destroys a window of this process; false for any other handle. Its timers
// go with it; messages still queued for it are dropped when they come up.
bool DestroyWindow(HWND window);
// True for a live window of this process.
bool IsLocalWindow(HWND window);
void* GetWindowUserData(HWND window);
void SetWindowUserData(HWND window, void* userData);
// Replaces the window procedure and returns the previous one (subclassing).
WNDPROC SetWindowProc(HWND window, WNDPROC proc);
// The default handling: every message answers 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// True while the message being handled was sent or posted by another
// process (for messages that must only come from within the process).
bool InSendMessageFromPeer();

// True when both windows belong to one process (whether or not they still
// live): a service tells by it which of its clients a caller's window
// (the wParam of a remote call) belongs to. False for 0 and unknown handles.
bool SameProcess(HWND a, HWND b);

// Finds a titled window of any process of the user (this one included) by
// class and title, both compared exactly. 0 when there is none. Windows with
// an empty title are not published and are never found.
HWND FindWindow(std::string_view className, std::string_view title);

// Calls the window procedure of `window` and returns its result. For a window
// of another process only the low 32 bits of wParam and lParam travel and the
// result is the peer's 32-bit result, sign-extended. While waiting, messages
// that other processes send to this process's windows are executed (nested
// calls) and nothing else. A handle whose window or process is gone, and a
// peer that dies while the call is pending, answer 0.
// Waits at most for the peer timeout (SetPeerTimeout; forever by default).
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// SendMessage with a deadline: true when the window answered (its result in
// *result), false when the window or its process is gone or the process
// showed no sign of life for `timeoutMs` while the call waited (-1: forever).
// Time this process spends running calls of other processes meanwhile does
// not count, and every frame from the peer starts the wait anew. A process
// that did not answer in time counts as gone from then on: its connection is
// closed, every call pending on it answers 0 and it is never reached again.
bool SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, int timeoutMs,
                        LRESULT* result);
// True when the process behind a window of another process is gone: it has
// ended (nothing listens for it any more), or a send to it went unanswered
// past its deadline and it was given up. Never waits for the peer and never
// gives it up: a process that is busy or stopped is not gone. For a window of
// this process: true when it is destroyed. (A window destroyed in a process
// that lives on is not seen here; a send to it answers 0.)
bool PeerGone(HWND window);
// The deadline of every SendMessage to another process (-1: none, the
// default). A service sets it so that a stopped client cannot hold it up.
void SetPeerTimeout(int ms);

// Asked when a peer stays silent past the peer timeout while a SendMessage
// waits for it: true waits another timeout, false gives the peer up as
// SendMessageTimeout does. Null (the default): give up. The handler runs
// inside the waiting send, so it must not run another library's event loop
// beyond what it needs to ask (see LinkDepth).
void SetPeerSilentHandler(bool (*handler)(HWND window));
// Whether the process of `window` closed its link with this one because this
// one did not answer in time (its SendMessageTimeout, or its peer timeout,
// ran out), though it may live on: such a process is never reached again.
bool PeerGaveUp(HWND window);
// Receives what a handler of another process's send raised while one of this
// process's own sends was waiting for its answer; without a sink it leaves
// through that send, as before.
void SetNestedErrorSink(void (*sink)(std::exception_ptr error));
// How deep this process is inside the link right now: every SendMessage
// waiting for its answer and every ProcessPending running counts one. While
// it is above 0 an application with an event loop of its own must not run
// that loop (no processing of its events, no modal dialog): a handler that
// wants the user must queue the request and act after the call returns.
int LinkDepth();

// The answer of a sent message: bytes that a window procedure attaches to its
// result while it handles a SendMessage (copied; ignored for a posted
// message), and that reach exactly the sender of that message with the reply.
void SetReplyData(const void* data, size_t size);
// After SendMessage returns: the bytes the window procedure attached (empty
// when none, or when nothing answered). Each answer can be taken once.
std::vector<uint8_t> TakeReplyData();
// Hands back a buffer that TakeReplyData returned, once it is read: a later
// answer reuses its memory instead of allocating its own.
void RecycleReplyData(std::vector<uint8_t>&& data);
// The arguments of a sent message: bytes that reach exactly the window
// procedure that handles the next SendMessage (or SendMessageTimeout) this
// process makes, and that travel with the send itself (in the connection's
// ring), never under a name anybody else could open. Not copied: they must
// stay as they are until that SendMessage returns. Ignored by PostMessage.
void SetSendData(const void* data, size_t size);
// While a window procedure handles a sent message: true, with the bytes in
// `data`, when the sender attached arguments (SetSendData); false otherwise,
// and for a posted message. The arguments of a send can be taken once.
bool TakeSendData(std::vector<uint8_t>& data);
// Queues a message for a window (of this or another process); 0 queues a
// message for this process's loop with no window. False when the window or
// its process is gone.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues WM_QUIT with the exit code for this process's loop.
void PostQuitMessage(int exitCode);

// Retrieves the next posted message or due timer tick, executing sent
// messages meanwhile; blocks until there is one. False for WM_QUIT (then
// msg.wParam is the exit code).
bool GetMessage(MSG& msg);
// As GetMessage without blocking: false when nothing is queued or due.
// WM_QUIT is returned like any other message.
bool PeekMessage(MSG& msg);
// Hands a message to its window procedure (or its timer procedure) and
// returns the procedure's result; 0 for a window that is gone.
LRESULT DispatchMessage(const MSG& msg);

// Timers. With a window: WM_TIMER (wParam = id, lParam = proc) reaches that
// window every `ms`; setting an existing id again restarts it; returns id.
// Without a window (window 0): a new id is chosen and returned, and the
// ticks reach the loop as WM_TIMER messages with hwnd 0 and the procedure in
// lParam, which DispatchMessage calls. At most one tick per timer waits in
// the queue. Returns 0 for a window that is not a live window of this process.
uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t ms, TIMERPROC proc = nullptr);
bool KillTimer(HWND window, uintptr_t id);

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t GetTickCount();

// --- Driving the layer from another event loop (see platform/QtLinkHook.h) ---

// A descriptor that becomes readable whenever the layer may have work:
// an incoming message, a new connection, a posted message or a timer change.
int LinkEventFd();
// Milliseconds until the next timer is due (0 if one is due now); -1 for none.
int NextTimerTimeout();
// Executes pending sent messages, then dispatches every queued posted message
// and due timer tick without blocking. Returns false when WM_QUIT came up
// (`exitCode` gets its code); the rest of the queue stays for later.
bool ProcessPending(int& exitCode);
