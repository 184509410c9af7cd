// The main of the editor's form tests: one QApplication on the offscreen
// platform, and the settings of this run in a folder of its own, so that no
// test touches the user's real settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "editor/tests/SettingsFolder.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  if (!config.isValid()) return 2;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  UseSettingsFolder(config.path());
  return RUN_ALL_TESTS();
}
