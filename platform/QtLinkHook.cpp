// Qt's event loop driving the window-message layer: see QtLinkHook.h.
#include "platform/QtLinkHook.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"

namespace {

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

}  // namespace

TQtLinkHook::TQtLinkHook(QObject* parent) : QObject(parent), error_handler_(ShowError) {
  notifier_ = new QSocketNotifier(LinkEventFd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Process(); });
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { Process(); });
  // Work queued before the hook existed.
  QTimer::singleShot(0, this, [this] { Process(); });
}

TQtLinkHook::~TQtLinkHook() = default;

void TQtLinkHook::Process() {
  int exit_code = 0;
  bool quit = false;
  try {
    quit = !ProcessPending(exit_code);
  } catch (...) {
    // What is left runs on the next round.
    QTimer::singleShot(0, this, [this] { Process(); });
    if (error_handler_) error_handler_(std::current_exception());
  }
  if (quit) {
    QCoreApplication::exit(exit_code);
    return;
  }
  ArmTimer();
}

void TQtLinkHook::ArmTimer() {
  int timeout = NextTimerTimeout();
  if (timeout < 0)
    timer_->stop();
  else
    timer_->start(timeout);
}
