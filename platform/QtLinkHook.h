// Lets Qt's event loop drive the window-message layer: sent messages, posted
// messages and timers of platform/Messages.h run while Qt is idle. Create one
// hook after the QCoreApplication; it watches the layer's descriptor with a
// QSocketNotifier and arms a single-shot QTimer for the next timer deadline.
// WM_QUIT ends Qt's loop with its exit code.
//
// The rule of a Qt program on the link: Qt's loop never runs while the link
// is busy (LinkDepth() > 0: a SendMessage waits for its answer, or the layer
// runs a handler of a peer's message). A handler that needs the user queues
// that work and returns. The one exception is a window that must stay alive
// during a long call (the progress window's painting and its Stop, the
// question whether to wait for a silent service): it opens a
// TLinkGuard::TAllow, and while that lives only its own window's events run;
// the rest wait (posted requests are posted again afterwards, timers fire
// again, input and closing of other windows are dropped) and the hook itself
// stands still. The hook installs a guard that enforces this: in a debug
// build (or with DICORUM_LINK_GUARD=fatal) an event of Qt's loop that arrives
// inside a link call outside such a window ends the program with a message
// naming the event, so that tests catch every new case.
#pragma once

#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <vector>

class QSocketNotifier;
class QTimer;

class TQtLinkHook : public QObject {
 public:
  // Receives exceptions that leave a message handler (Qt's loop must not see
  // them). The default shows the message through MessageBox and ignores EAbort.
  using TErrorHandler = std::function<void(std::exception_ptr)>;

  explicit TQtLinkHook(QObject* parent = nullptr);
  ~TQtLinkHook() override;

  void SetErrorHandler(TErrorHandler handler) { error_handler_ = std::move(handler); }
  // Runs the layer's pending work now (also called by the notifier and timer).
  // Inside a link call it does nothing and tries again afterwards.
  void Process();

 private:
  friend class TLinkGuard;
  void ArmTimer();
  void suspend(bool on);
  QSocketNotifier* notifier_ = nullptr;
  QTimer* timer_ = nullptr;
  TErrorHandler error_handler_;
};

// The guard of the rule above (one per process, made by the first hook).
class TLinkGuard : public QObject {
 public:
  // Lets the events of `window` (and of the objects below it) run in a loop
  // inside a link call for its life; may nest.
  class TAllow {
   public:
    explicit TAllow(QObject* window);
    ~TAllow();
    TAllow(const TAllow&) = delete;
    TAllow& operator=(const TAllow&) = delete;

   private:
    QObject* previous_;
  };

  // Whether a breach ends the program (see above for the default).
  static void SetFatal(bool fatal);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TQtLinkHook;
  static TLinkGuard& instance();
  bool allowed(const QObject* target) const;
  void release();
  QObject* allowed_ = nullptr;
  int allow_depth_ = 0;
  int breaches_ = 0;
  bool fatal_ = false;
  bool installed_ = false;
  TQtLinkHook* hook_ = nullptr;
  struct Deferred {
    QPointer<QObject> target;
    int type;
  };
  std::vector<Deferred> deferred_;
};
