// Points the editor's settings at a folder of the test's own.
#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

inline void UseSettingsFolder(const QString& folder) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

// A fixture base: every test starts with no stored settings at all.
class FreshSettings {
 public:
  FreshSettings() { UseSettingsFolder(dir_.path()); }
  QString Folder() const { return dir_.path(); }
  // The settings file as the editor's TRegistry sees it.
  static QSettings Store() {
    return QSettings(QStringLiteral("Fennick"), QStringLiteral("Scrivano"));
  }

 private:
  QTemporaryDir dir_;
};
