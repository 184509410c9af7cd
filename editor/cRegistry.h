// TRegistry: the editor's small accessor of its stored settings, one open key
// at a time. Keys are written as below HKEY_CURRENT_USER on the desktop
// ("Software\Fennick\Scrivano\MainWindow"); here they live in one QSettings
// file, "Fennick/Scrivano.conf" in the user's configuration folder, whose root
// is the key "Software\Fennick\Scrivano" and whose groups are its sub-keys.
//
// Only a regular file is read or written (a symbolic link to one will do): a
// FIFO, a folder or a device under that name would hang the editor or lose
// what it wrote. Then no key opens, the editor runs on its defaults and saves
// nothing, and it says so once for that file (MessageBox, a warning).
//
// The settings file is text, so a value may hold anything a person typed.
// Reads never fail: a value that is missing or does not have the expected
// form gives the caller's default (or leaves the caller's buffer alone).
// Write results are ignored, as with the desktop registry.
#pragma once

#include <QSettings>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

// The settings file: "Fennick/Scrivano.conf" in $XDG_CONFIG_HOME, else in
// ~/.config (where QSettings keeps the user's settings of this application).
QString SettingsFilePath();

class TRegistry {
 public:
  TRegistry();
  ~TRegistry();  // closes the open key and writes what was changed
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens `path`, creating it when missing. Only keys at or below the
  // application's root exist here: any other path gives false and leaves
  // no key open; so does every path when the settings file is not usable.
  bool OpenKey(const QString& path);

  // A 32-bit value: a whole number from -2^31 to 2^32-1 (the upper half is
  // taken as its two's-complement bits, like a DWORD), else `def`.
  int32_t ReadInteger(const QString& name, int32_t def) const;
  // The low byte of ReadInteger(name, def), non-zero meaning true.
  bool ReadBool(const QString& name, bool def) const;
  void WriteInteger(const QString& name, int32_t value);
  void WriteBool(const QString& name, bool value);

  // Exactly `size` bytes of binary data; a value of another size or kind
  // leaves `buffer` as it was and gives false.
  bool ReadBinary(const QString& name, void* buffer, std::size_t size) const;
  void WriteBinary(const QString& name, const void* buffer, std::size_t size);

  // A text value, else `def`.
  QString ReadString(const QString& name, const QString& def) const;
  void WriteString(const QString& name, const QString& text);

 private:
  QString valueKey(const QString& name) const;

  std::unique_ptr<QSettings> settings_;  // null when the file is not usable
  bool open_ = false;
  QString group_;  // "" for the root, else "MainWindow/" and the like
};
