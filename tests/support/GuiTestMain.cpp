// The main of the GUI tests: one QApplication on the offscreen platform, so
// that widgets can be shown and driven without a display, and the settings
// of the run in a folder of its own (XDG_CONFIG_HOME and QSettings' user
// scope), so that no test touches the user's real settings. The link's guard
// is fatal in every GUI test: an event loop that runs inside a link call ends
// the test loudly (platform/QtLinkHook.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("DICORUM_LINK_GUARD", "fatal");
  QTemporaryDir config;
  if (!config.isValid()) return 2;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
  return RUN_ALL_TESTS();
}
