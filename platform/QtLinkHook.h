// Lets Qt's event loop drive the window-message layer: sent messages, posted
// messages and timers of platform/Messages.h run while Qt is idle. Create one
// hook after the QCoreApplication; it watches the layer's descriptor with a
// QSocketNotifier and arms a single-shot QTimer for the next timer deadline.
// WM_QUIT ends Qt's loop with its exit code.
#pragma once

#include <QObject>
#include <exception>
#include <functional>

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
  void Process();

 private:
  void ArmTimer();
  QSocketNotifier* notifier_ = nullptr;
  QTimer* timer_ = nullptr;
  TErrorHandler error_handler_;
};
