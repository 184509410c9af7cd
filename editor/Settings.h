// The values the editor keeps between runs (window places, splitter ratios,
// three options, the folder of source files) and their loading and saving
// through TRegistry. One set per process (Settings()); the functions also
// take a set of their own so that a caller or test can work on a copy.
#pragma once

#include <QRect>
#include <QString>

class QWidget;
#include <cstdint>

// A window's normal (restored) rectangle as stored: right and bottom are
// one past the last pixel. A coordinate of 0 means "the designed value".
struct TWindowRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const TWindowRect&, const TWindowRect&) = default;
};

struct TSettings {
  TWindowRect MainRect;
  float MainSplitter = 0.5F;  // upper view's share of the height of both views
  TWindowRect UpdatesRect;
  float UpdatesSplitter = 0.5F;
  bool FullTags = true;
  bool ProtectDictionary = false;
  bool CompressEntries = false;
  QString SourceDir;  // with its trailing '/'; ProgramFolder() at start
};

// The process's settings.
TSettings& Settings();

// The folder of the running program, with its trailing '/'.
// REQUIRES: a QCoreApplication exists.
QString ProgramFolder();

// Reads what is stored over `s`; a value that is missing or unreadable keeps
// what `s` holds. A splitter ratio that is not a number from 0 to 1 is
// unreadable too.
void LoadSettings(TSettings& s);
void LoadSettings();
// Writes every value of `s`.
void SaveSettings(const TSettings& s);
void SaveSettings();

// The rectangle a window opens at: each stored coordinate that is 0 is
// replaced by the designed one. A result that is empty, inverted, larger than
// 16 times the desktop or wholly outside `desktop` gives `designed` instead.
QRect PlaceWindow(const TWindowRect& stored, const QRect& designed, const QRect& desktop);
// The stored form of a window's normal rectangle.
TWindowRect StoredRect(const QRect& normal);
// After a window moved or was sized: `into` := the window's normal (not
// minimised or maximised) rectangle, and every setting is saved. Nothing
// while the window is hidden.
void StoreWindowRect(const QWidget& window, TWindowRect& into);
