// Qt's event loop driving the window-message layer: see QtLinkHook.h.
#include "platform/QtLinkHook.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"

namespace {

// Default error handler: rethrows to sort by type; EAbort is dropped silently, a std::exception
// shows its what() in an error box titled with the application name, and anything else shows a
// fixed text.
void ShowError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    MessageBox(0, e.what(), QCoreApplication::applicationName().toStdString(), MB_ICONERROR);
  } catch (...) {
    MessageBox(0, "Unknown error", QCoreApplication::applicationName().toStdString(), MB_ICONERROR);
  }
}

// Events that only Qt's loop delivers: their arrival inside a link call
// means that a loop runs there. Painting is not among them: it is harmless.
bool LoopOnly(QEvent::Type type) {
  // Qt's own event types for timers, queued calls, sockets and input, plus every custom type in
  // User..MaxUser, which only a running loop delivers once posted.
  switch (type) {
    case QEvent::Timer:
    case QEvent::MetaCall:
    case QEvent::SockAct:
    case QEvent::SockClose:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      return true;
    default:
      return type >= QEvent::User && type <= QEvent::MaxUser;
  }
}

// A non-empty DICORUM_LINK_GUARD decides: only the exact value "fatal" makes breaches fatal, and
// any other value makes them non-fatal. Unset or empty falls back to the build: fatal unless
// NDEBUG.
bool FatalByDefault() {
  const char* mode = std::getenv("DICORUM_LINK_GUARD");
  if (mode != nullptr && *mode != 0) return std::strcmp(mode, "fatal") == 0;
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

}  // namespace

// Notifier and timer both lead to Process. Calling instance() here also installs the guard's
// filter. Only the first hook becomes the guard's hook, so only that one is suspended by TAllow.
TQtLinkHook::TQtLinkHook(QObject* parent) : QObject(parent), error_handler_(ShowError) {
  notifier_ = new QSocketNotifier(LinkEventFd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Process(); });
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { Process(); });
  TLinkGuard& guard = TLinkGuard::instance();
  if (guard.hook_ == nullptr) guard.hook_ = this;
  // Work queued before the hook existed.
  QTimer::singleShot(0, this, [this] { Process(); });
}

TQtLinkHook::~TQtLinkHook() {
  TLinkGuard& guard = TLinkGuard::instance();
  // Only the registered hook clears the pointer; destroying a later hook leaves the first in
  // place.
  if (guard.hook_ == this) guard.hook_ = nullptr;
}

void TQtLinkHook::Process() {
  // A positive depth means Process was reached from a loop nested inside a link call; it retries
  // every 10 ms until the depth is back to 0.
  if (LinkDepth() > 0) {
    // Called from a loop that runs inside a link call: after it.
    timer_->start(10);
    return;
  }
  int exit_code = 0;
  bool quit = false;
  try {
    quit = !ProcessPending(exit_code);
  } catch (...) {
    // What is left runs on the next round.
    QTimer::singleShot(0, this, [this] { Process(); });
    // The retry is queued before the handler runs, so the rest of the queue gets a later round
    // whatever the handler does. `quit` stays false here, so the timer is still rearmed.
    if (error_handler_) error_handler_(std::current_exception());
  }
  if (quit) {
    QCoreApplication::exit(exit_code);
    return;
  }
  ArmTimer();
}

void TQtLinkHook::ArmTimer() {
  // -1 means no timer is set, so the single-shot timer stops; 0 fires on the loop's next turn.
  int timeout = NextTimerTimeout();
  if (timeout < 0)
    timer_->stop();
  else
    timer_->start(timeout);
}

void TQtLinkHook::suspend(bool on) {
  // While suspended, neither the descriptor nor timers wake the hook. On resume, a zero-delay run
  // picks up whatever arrived meanwhile.
  notifier_->setEnabled(!on);
  if (on) {
    timer_->stop();
  } else {
    timer_->start(0);
  }
}

// ---------------------------------------------------------------------------
// TLinkGuard

TLinkGuard& TLinkGuard::instance() {
  static TLinkGuard* guard = [] {
    auto* g = new TLinkGuard;  // lives as long as the application
    g->fatal_ = FatalByDefault();
    return g;
  }();
  // The filter goes on lazily, at the first call after a QCoreApplication exists. installed_ is
  // reset when that application is destroyed, so a later one gets the filter too.
  if (!guard->installed_ && QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->installEventFilter(guard);
    guard->installed_ = true;
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                     [] { guard->installed_ = false; });
  }
  return *guard;
}

void TLinkGuard::SetFatal(bool fatal) { instance().fatal_ = fatal; }

bool TLinkGuard::allowed(const QObject* target) const {
  // True for the allowed window or any object below it; with no allowed window nothing matches.
  for (const QObject* o = target; o != nullptr; o = o->parent())
    if (o == allowed_) return true;
  return false;
}

bool TLinkGuard::eventFilter(QObject* watched, QEvent* event) {
  if (LinkDepth() == 0) return false;
  const QEvent::Type type = event->type();
  // Inside a TAllow, the allowed window's events pass. Close on other windows is refused, their
  // custom events are kept for release(), and queued calls and harmless events pass. Other
  // loop-only events are swallowed.
  if (allow_depth_ > 0) {
    if (allowed(watched)) return false;
    // A loop that one window keeps alive: the others wait.
    if (type == QEvent::Close) {
      event->ignore();
      return true;
    }
    if (type >= QEvent::User && type <= QEvent::MaxUser) {
      deferred_.push_back({watched, static_cast<int>(type)});
      return true;
    }
    if (type == QEvent::MetaCall || !LoopOnly(type)) return false;
    return true;  // timers fire again; input for other windows is dropped
  }
  // With no TAllow, each loop-only event counts as a breach. In fatal mode it aborts; otherwise
  // only the first is printed and the event still runs.
  if (!LoopOnly(type)) return false;
  ++breaches_;
  const char* name = watched->metaObject()->className();
  if (fatal_) {
    qFatal("Qt event %d for %s handled inside a link call (depth %d)", static_cast<int>(type), name,
           LinkDepth());
  }
  if (breaches_ == 1) {
    std::fprintf(stderr, "Qt event %d for %s handled inside a link call\n", static_cast<int>(type),
                 name);
  }
  return false;
}

void TLinkGuard::release() {
  std::vector<Deferred> deferred;
  // The swap empties deferred_ before reposting. Targets destroyed in the meantime are skipped
  // through their QPointer.
  deferred.swap(deferred_);
  for (const Deferred& d : deferred)
    if (!d.target.isNull())
      QCoreApplication::postEvent(d.target, new QEvent(static_cast<QEvent::Type>(d.type)));
}

TLinkGuard::TAllow::TAllow(QObject* window) {
  TLinkGuard& g = instance();
  // Nesting keeps the previous window to restore, so only the innermost window runs. Only the
  // outermost TAllow suspends the hook.
  previous_ = g.allowed_;
  g.allowed_ = window;
  if (g.allow_depth_++ == 0 && g.hook_ != nullptr) g.hook_->suspend(true);
}

TLinkGuard::TAllow::~TAllow() {
  TLinkGuard& g = instance();
  g.allowed_ = previous_;
  // Leaving the outermost TAllow resumes the hook and reposts the deferred custom events.
  if (--g.allow_depth_ == 0) {
    if (g.hook_ != nullptr) g.hook_->suspend(false);
    g.release();
  }
}
