// The main of the GUI tests: one QApplication on the offscreen platform, so
// that widgets can be shown and driven without a display, and the settings
// of the run in a folder of its own (XDG_CONFIG_HOME and QSettings' user
// scope), so that no test touches the user's real settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  if (!config.isValid()) return 2;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
  return RUN_ALL_TESTS();
}
