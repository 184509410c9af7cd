// Preloaded (LD_PRELOAD) into the real Scrivano program by
// ScrivanoProgramTest: it drives the program as a person would, from inside,
// since nothing can type into the offscreen platform from outside. Once the
// main window is active it presses F1; once the help window shows, it says
// "help shown" on standard error and closes the main window.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <cstdio>

namespace {

class THelpDriver : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWidget*>(watched);
    if (window == nullptr || !window->isWindow()) return false;
    if (event->type() == QEvent::WindowActivate && main_.isNull() &&
        qobject_cast<QMainWindow*>(window) != nullptr) {
      main_ = window;
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (main_.isNull()) return;
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr ? focus : main_.data(), Qt::Key_F1);
          },
          Qt::QueuedConnection);
    } else if (event->type() == QEvent::Show && !closing_ &&
               window->windowTitle() == QStringLiteral("Scrivano Help")) {
      closing_ = true;
      std::fprintf(stderr, "help shown\n");
      std::fflush(stderr);
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (!main_.isNull()) main_->close();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QPointer<QWidget> main_;
  bool closing_ = false;
};

void installHelpDriver() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(new THelpDriver(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installHelpDriver)
