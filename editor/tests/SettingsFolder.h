// Points the editor's settings at a folder of the test's own.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include "editor/cRegistry.h"

// The user's configuration folder (XDG_CONFIG_HOME, where the editor keeps
// its settings file) and QSettings' user scope.
inline void UseSettingsFolder(const QString& folder) {
  qputenv("XDG_CONFIG_HOME", folder.toUtf8());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

// A fixture base: every test starts with no stored settings at all. The
// folder in use before is used again afterwards.
class FreshSettings {
 public:
  FreshSettings() : previous_(qgetenv("XDG_CONFIG_HOME")) { UseSettingsFolder(dir_.path()); }
  ~FreshSettings() {
    if (previous_.isEmpty())
      qunsetenv("XDG_CONFIG_HOME");
    else
      UseSettingsFolder(QString::fromUtf8(previous_));
  }
  FreshSettings(const FreshSettings&) = delete;
  FreshSettings& operator=(const FreshSettings&) = delete;
  QString Folder() const { return dir_.path(); }
  // The settings file as the editor's TRegistry sees it.
  static QSettings Store() { return QSettings(SettingsFilePath(), QSettings::NativeFormat); }

 private:
  QByteArray previous_;
  QTemporaryDir dir_;
};
